// main.cpp - placeholder entry of the update program while the driver is written.
int main() { return 0; }
