#include <cstdio>

int main() {
    std::fputs("flarebox: the window program is not built yet\n", stderr);
    return 1;
}
