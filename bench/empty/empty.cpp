// The heap baseline: what a C++ program of this toolchain allocates when it
// does nothing at all.
int main() {}
