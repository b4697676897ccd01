#!/usr/bin/env bash
# Loads the files of a chain's master data into an account book, in the order of their names:
#   load.sh CONNINFO BOOK [FOLDER]    (FOLDER: this sample's, by default)
# A file NN-TABLE.csv or NN-TABLE.anything.csv goes into TABLE. Stops at the first file refused.
set -euo pipefail
conninfo=${1:?CONNINFO}
book=${2:?BOOK}
folder=${3:-$(dirname "$0")}
admin=${TAVIXPOS_ADMIN:-tavixpos-admin}
for file in "$folder"/[0-9]*-*.csv; do
  name=$(basename "$file" .csv)
  table=${name#*-}
  table=${table%%.*}
  "$admin" import --pg "$conninfo" --book "$book" "$table" "$file"
done
