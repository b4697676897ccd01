#!/bin/sh
# Starts the till on its folder: TAVIX_HOME, or /var/lib/tavixpos (SysFile there holds QTSet.ini,
# Program.ini, the local database and the receipt templates).
TAVIX_HOME=${TAVIX_HOME:-/var/lib/tavixpos}
export TAVIX_HOME
exec /opt/tavixpos/tavixpos "$@"
