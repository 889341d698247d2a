// An executable that only carries (or lacks) a version block, for the version-block reader to read.
int main() { return 0; }
