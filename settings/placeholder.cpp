namespace kadrello { int placeholderSettings() { return 0; } }
