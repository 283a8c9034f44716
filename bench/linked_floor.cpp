// An empty program that loads the same toolkit and web-engine libraries as the
// app: what the dynamic loader costs before any of the app's code runs.
int main() { return 0; }
