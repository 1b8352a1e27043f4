#pragma once
// The settings panel at the top of the main window: the job buttons, the
// automatic start, the grid, size and colour groups, and where the sheets go
// and how they are named. It shows nine of the settings and is the window's
// SettingsPanel: values set from code raise the same notifications as the
// user's edits, which the window routes to the settings logic.
//
// Every control keeps the object name that the settings and the tests look
// up (seCol, crbIsSaveSame, sdeSavePath, ...).

#include <QFrame>

#include "settings/SettingsPanel.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace kadrello {

class ColorButton;

class MainPanel : public QFrame, public SettingsPanel {
    Q_OBJECT

public:
    // The window's actions, each shown as one of the panel's buttons.
    struct Actions {
        QAction *removeSelected = nullptr;
        QAction *removeAll = nullptr;
        QAction *reset = nullptr;
        QAction *config = nullptr;
        QAction *startStop = nullptr;
    };

    static constexpr int kFullHeight = 160;

    explicit MainPanel(const Actions &actions, QWidget *parent = nullptr);

    // SettingsPanel.
    double seColValue() const override;
    void setSeColValue(double v) override;
    double seRowValue() const override;
    void setSeRowValue(double v) override;
    double seWidthValue() const override;
    void setSeWidthValue(double v) override;
    double seSpaceValue() const override;
    void setSeSpaceValue(double v) override;
    TColor cbBackGroundColor() const override;
    void setCbBackGroundColor(TColor c) override;
    bool crbAuto() const override;
    void setCrbAuto(bool on) override;
    bool crbIsSaveSame() const override;
    void setCrbIsSaveSame(bool on) override;
    std::string sdeSavePath() const override;
    void setSdeSavePath(const std::string &text) override;
    bool crbSSUserFileName() const override;
    void setCrbSSUserFileName(bool on) override;
    std::string edtfilename() const override;
    void setEdtfilename(const std::string &text) override;
    void setSavePathVisible(bool visible) override;
    void setFileNameVisible(bool visible) override;
    void setPanelHeight(int pixels) override;

    // Shows or hides, under the save rows, that what is edited now counts
    // from the next run (while a run goes on).
    void setNextRunNoteVisible(bool visible);

    // The folder edit, for the folder picker.
    QLineEdit *savePathEdit() const { return m_savePathEdit; }
    // Why the name box's text cannot be a sheet's name ("" when it can).
    QString fileNameProblem() const;

signals:
    // A spin edit, the colour, the folder or the name changed, or the
    // automatic start was clicked.
    void settingEdited();
    // The "same folder" box was clicked (or set from code).
    void saveBesideVideoClicked();
    // The "same name" box was clicked (or set from code).
    void nameAfterVideoClicked();
    // The folder edit's browse button.
    void browseForFolder();

private:
    void buildButtonRow(const Actions &actions);
    void buildGroups();
    void buildSaveRows();
    void showFileNameProblem();
    void placeFileNameHint();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QToolButton *m_removeSelectedButton = nullptr;
    QToolButton *m_removeAllButton = nullptr;
    QToolButton *m_resetButton = nullptr;
    QToolButton *m_configButton = nullptr;
    QToolButton *m_startStopButton = nullptr;
    QCheckBox *m_autoApplyCheck = nullptr;
    QSpinBox *m_columnsSpin = nullptr;
    QSpinBox *m_rowsSpin = nullptr;
    QSpinBox *m_widthSpin = nullptr;
    QSpinBox *m_spacingSpin = nullptr;
    ColorButton *m_backgroundButton = nullptr;
    QCheckBox *m_saveBesideVideoCheck = nullptr;
    QLabel *m_savePathLabel = nullptr;
    QLineEdit *m_savePathEdit = nullptr;
    QCheckBox *m_nameAfterVideoCheck = nullptr;
    QLineEdit *m_fileNameEdit = nullptr;
    QLabel *m_jpgLabel = nullptr;
    QLabel *m_fileNameHint = nullptr;
    QLabel *m_nextRunNote = nullptr;
};

}  // namespace kadrello
