// peak_rss: runs a command and reports its peak resident memory, for machines without
// GNU time. Standard input and output pass through to the command.
//
//   peak_rss command [arguments...]
//
// Prints "Maximum resident set size (kbytes): N" on standard error after the command ends
// (the same line GNU time -v prints) and exits with the command's status.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss command [arguments...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("peak_rss: fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("peak_rss: wait4");
        return 1;
    }
    std::fprintf(stderr, "Maximum resident set size (kbytes): %ld\n", usage.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
