// Entry point of orvik; the front end lives in the app library.
int main() { return 0; }
