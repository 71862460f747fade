# Writes the periodic task's systemd user unit with ExecStart naming the installed binary. Runs when
# installing, where CMAKE_INSTALL_PREFIX is the prefix given to `cmake --install`.
file(READ "${PELMORA_UNIT_SOURCE}" _unit)
set(_binary "${CMAKE_INSTALL_PREFIX}/${PELMORA_UNIT_BINDIR}/pelmora")
# systemd takes a quoted path whole; a backslash and a quote inside it are escaped.
string(REPLACE "\\" "\\\\" _binary "${_binary}")
string(REPLACE "\"" "\\\"" _binary "${_binary}")
string(REPLACE "ExecStart=pelmora " "ExecStart=\"${_binary}\" " _unit "${_unit}")
set(_unit_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/pelmora-publish-due.service")
message(STATUS "Installing: ${_unit_file}")
file(WRITE "${_unit_file}" "${_unit}")
