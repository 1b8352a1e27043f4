namespace kadrello { int placeholderMedia() { return 0; } }
