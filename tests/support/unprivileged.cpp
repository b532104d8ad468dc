// as_unprivileged: fork, drop groups, group and user, run.
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child that gives up root, runs the body there and hands back its exit status. Where the
// system has no user "nobody", both ids fall back to 65534.
uid_t unprivileged_uid() {
  const struct passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

gid_t unprivileged_gid() {
  const struct passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

int as_unprivileged(const std::function<int()>& body) {
  uid_t uid = unprivileged_uid();
  gid_t gid = unprivileged_gid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The groups go before the user: after setuid the process may no longer change them. Status
    // 125 tells that one of these steps failed.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(125);
    _exit(body());
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}
