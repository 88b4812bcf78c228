// An executable that needs libtarno_assente.so.1, built without a search path to find it.
int tarno_assente();
int main() { return tarno_assente(); }
