// Entry point placeholder; the launch chain replaces it.
int main() { return 0; }
