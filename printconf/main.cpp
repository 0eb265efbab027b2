// Entry of zqprintconf.
int main() { return 1; }
