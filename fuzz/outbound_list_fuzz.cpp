// A `.?lo` list of any bytes in the wall's point folder of an outbound: the
// files the mailbox takes are only regular files inside the Receive folder,
// whatever the lines name (paths that climb out, links that lead out, files
// outside), and reading the list never fails on its contents.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/outbound.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void Write(const std::string& path, const void* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Require(fd >= 0);
  Require(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

// A scratch outbound, made once: the wall's point folder, a packet inside,
// a file outside and a link in the outbound that leads to it.
struct Scratch {
  std::string root;
  std::string receive;

  Scratch() {
    char name[] = "/tmp/quipwall-fuzz-outbound.XXXXXX";
    Require(mkdtemp(name) != nullptr);
    root = name;
    receive = root + "/outb";
    Require(mkdir(receive.c_str(), 0755) == 0);
    Require(mkdir((receive + "/00010064.pnt").c_str(), 0755) == 0);
    Write(receive + "/inside.pkt", "x", 1);
    Write(root + "/outside.pkt", "x", 1);
    Require(symlink((root + "/outside.pkt").c_str(),
                    (receive + "/link.pkt").c_str()) == 0);
  }
  ~Scratch() {
    for (const char* name :
         {"/outb/00010064.pnt/00000001.flo", "/outb/00010064.pnt/00000001.bsy",
          "/outb/inside.pkt", "/outb/link.pkt", "/outside.pkt"}) {
      unlink((root + name).c_str());
    }
    rmdir((receive + "/00010064.pnt").c_str());
    rmdir(receive.c_str());
    rmdir(root.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Scratch scratch;
  Write(scratch.receive + "/00010064.pnt/00000001.flo", data, size);
  static Mailbox mailbox;
  MailboxRules rules;
  rules.address = {21, 1, 100, 1};
  rules.uplink = {21, 1, 100, 0};
  rules.refused = [](void*, const char*, const char*) {};
  const int error = mailbox.Open(scratch.receive.c_str(), rules);
  Require(error == 0 || error == EFBIG);
  char real[PATH_MAX];
  Require(realpath(scratch.receive.c_str(), real) != nullptr);
  const std::string root = std::string(real) + "/";
  for (const MailFile& file : mailbox) {
    Require(root.compare(0, root.size(), file.path, root.size()) == 0);
    struct stat st {};
    Require(lstat(file.path, &st) == 0 && S_ISREG(st.st_mode));
  }
  mailbox.Close();
  return 0;
}
