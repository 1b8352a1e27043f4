namespace kadrello { int placeholderJobs() { return 0; } }
