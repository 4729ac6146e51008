#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL cluster: initialises one in a temporary directory
# as the `postgres` user (the server refuses root), starts it on a private socket directory
# without TCP, exports VORLO_TEST_DATABASE_URL and removes the cluster afterwards, also when the
# command fails. Without a PostgreSQL installation the command runs without the variable.
set -euo pipefail

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
  echo "with-test-postgres: no PostgreSQL server found; store tests run on SQLite only" >&2
  exec "$@"
fi

run_as_postgres() {
  if [ "$(id -un)" = "postgres" ]; then
    "$@"
  elif [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

dir=$(mktemp -d /tmp/vorlo-pg.XXXXXX)
chmod 755 "$dir"
if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi

cleanup() {
  run_as_postgres "$pg_bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

run_as_postgres "$pg_bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-sync >/dev/null
# Every test migrates schemas of its own, and a migration file holds a lock on each table and
# index it creates until it commits: with many test programs migrating at once the default lock
# table (64 per connection) runs out ("out of shared memory").
run_as_postgres "$pg_bin/pg_ctl" -D "$dir/data" -s -w -l "$dir/server.log" \
  -o "-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300 -c max_locks_per_transaction=256" start
run_as_postgres "$pg_bin/createdb" -h "$dir" -U postgres vorlo_test

export VORLO_TEST_DATABASE_URL="postgres://postgres@/vorlo_test?host=$dir"
set +e
"$@"
status=$?
set -e
exit $status
