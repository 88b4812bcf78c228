// A loopback port on which nothing listens (free a moment ago). Winsock; test code only.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <stdexcept>

namespace tarno::shell {

inline int porta_chiusa() {
  WSADATA dati{};
  if (::WSAStartup(MAKEWORD(2, 2), &dati) != 0) throw std::runtime_error("WSAStartup");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int n = sizeof a;
  const bool riuscito = s != INVALID_SOCKET && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  if (s != INVALID_SOCKET) ::closesocket(s);
  ::WSACleanup();
  if (!riuscito) throw std::runtime_error("porta");
  return ntohs(a.sin_port);
}

}  // namespace tarno::shell
