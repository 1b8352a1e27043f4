namespace kadrello::engine { int placeholderEngine() { return 0; } }
