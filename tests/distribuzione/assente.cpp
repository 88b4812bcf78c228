// A shared library that the test bundle's executable needs and the system does not have.
int tarno_assente() { return 1; }
