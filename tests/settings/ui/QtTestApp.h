#pragma once
// Shared helpers of the settings dialog tests. The QApplication they need is
// created once for the whole binary by a global test environment
// (QtTestApp.cpp).

#include <stdexcept>
#include <string>

#include <QObject>
#include <QString>

namespace kadrello::test {

// The child of `root` called `name`, of type T; throws (a failed test) when
// there is none, so that a renamed control is reported by name.
template <class T>
T *Child(const QObject *root, const char *name) {
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no child named ") + name);
    return found;
}

}  // namespace kadrello::test
