// Holds a TCP port the way another program may hold the adb server's port:
//   port_squatter ADDRESS PORT listen|bind
// "bind" binds without listening. Prints "ready" and waits to be ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(atoi(argv[2])));
  if (fd < 0 || inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) return 2;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    perror("bind");
    return 1;
  }
  if (strcmp(argv[3], "listen") == 0 && listen(fd, 8) != 0) {
    perror("listen");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}
