# System libraries the Windows platform layer calls; a new service adds its own here.
set(CLINAVRO_WIN32_LIBS
  advapi32 # event log, user name
  user32   # window-message pump
  bcrypt   # random bytes
  ws2_32   # sockets
)
