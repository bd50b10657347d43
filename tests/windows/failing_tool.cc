// A stand-in for a system tool (find, findstr) that fails whatever it is given: put first
// on PATH, it shows that a batch file calls the system's own.
//
//   find ANY...   prints nothing, exit status 2
int main() { return 2; }
