// Entry point of orvik-exp; the front end lives in the app library.
int main() { return 0; }
