// Stand-in for an outside program that never finishes: whatever its
// arguments, it creates the file named by $FV_SLEEPER_READY (when set) and
// then sleeps until it is killed.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    if (const char* ready = std::getenv("FV_SLEEPER_READY")) {
        if (FILE* f = std::fopen(ready, "w")) std::fclose(f);
    }
    for (;;) pause();
}
