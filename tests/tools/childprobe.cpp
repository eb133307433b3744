// Stand-in child program for the child-process helper's tests.
//   childprobe exit N            write "exiting" to stderr, exit with N
//   childprobe flood BYTES       write BYTES bytes of 'x' to stderr, exit 0
//   childprobe stdout TEXT       write TEXT to stdout, exit 0
//   childprobe fds               list the open descriptors (from /proc/self/fd) on stdout
//   childprobe sleep [READY]     sleep until killed (writes its pid to READY once settled)
//   childprobe stubborn [READY]  ignore SIGTERM, then sleep until killed
//   childprobe leave             leave a child sleeping in its process group (its pid
//                                on stdout, its standard streams closed), exit 0
//   childprobe args ...          write each argument on its own line to stdout
//   childprobe stdin             report on stdout how many bytes standard input gave
//   childprobe signals           copy the blocked and ignored signal sets from /proc/self/status to stdout
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "exit" && argc > 2) {
        std::fputs("exiting\n", stderr);
        return std::atoi(argv[2]);
    }
    if (mode == "flood" && argc > 2) {
        long total = std::atol(argv[2]);
        std::string chunk(4096, 'x');
        while (total > 0) {
            size_t n = total < 4096 ? static_cast<size_t>(total) : 4096;
            if (std::fwrite(chunk.data(), 1, n, stderr) != n) return 3;
            total -= static_cast<long>(n);
        }
        return 0;
    }
    if (mode == "stdout" && argc > 2) {
        std::fputs(argv[2], stdout);
        return 0;
    }
    if (mode == "fds") {
        DIR* d = opendir("/proc/self/fd");
        if (!d) return 4;
        int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (std::atoi(e->d_name) == own) continue;
            std::printf("%s\n", e->d_name);
        }
        closedir(d);
        return 0;
    }
    if (mode == "sleep" || mode == "stubborn") {
        if (mode == "stubborn") std::signal(SIGTERM, SIG_IGN);
        std::fputs("sleeping\n", stderr);
        if (argc > 2) {
            FILE* ready = std::fopen(argv[2], "w");
            if (ready) {
                std::fprintf(ready, "%d\n", static_cast<int>(getpid()));
                std::fclose(ready);
            }
        }
        for (;;) pause();
    }
    if (mode == "leave") {
        const pid_t child = fork();
        if (child < 0) return 3;
        if (child == 0) {
            for (int fd = 0; fd <= 2; ++fd) close(fd);
            for (;;) pause();
        }
        std::printf("%d\n", static_cast<int>(child));
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "signals") {
        FILE* status = std::fopen("/proc/self/status", "r");
        if (!status) return 4;
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0) std::fputs(line, stdout);
        std::fclose(status);
        return 0;
    }
    if (mode == "stdin") {
        char buf[64];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        std::printf("%zd\n", n);
        return 0;
    }
    return 2;
}
