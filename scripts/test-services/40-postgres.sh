# Throwaway PostgreSQL 15 cluster for the proxy and backend tests: unix socket only (no TCP), UTC,
# trust authentication, no durability. The server runs in the foreground as a direct child and is
# stopped by its PID (SIGINT: fast shutdown). Exports PGHOST, PGPORT, PGUSER and PGDATABASE.

PG_PID=""

wts_start_postgres() {
  local bindir=/usr/lib/postgresql/15/bin
  if [[ ! -x "$bindir/postgres" ]]; then
    echo "postgres: $bindir/postgres is missing (scripts/install-deps installs postgresql-15)" >&2
    return 1
  fi
  local dir="$WTS_DIR/pg"
  mkdir -p "$dir"
  # initdb refuses to run as root: the cluster belongs to the postgres user then.
  local runas=()
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$dir"
    runas=(setpriv --reuid=postgres --regid=postgres --init-groups --)
  fi
  if ! (cd "$dir" && "${runas[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
      --locale=C.UTF-8 --no-sync) >"$WTS_DIR/pg-initdb.log" 2>&1; then
    cat "$WTS_DIR/pg-initdb.log" >&2
    return 1
  fi
  (cd "$dir" && exec "${runas[@]}" "$bindir/postgres" -D "$dir/data" \
    -c listen_addresses='' -c unix_socket_directories="$dir" -c timezone=UTC -c log_timezone=UTC \
    -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200) \
    >"$WTS_DIR/pg.log" 2>&1 &
  PG_PID=$!
  export PGHOST="$dir" PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
  if ! wts_wait_for "$PG_PID" 15 "$bindir/pg_isready" -q; then
    cat "$WTS_DIR/pg.log" >&2
    return 1
  fi
}

wts_stop_postgres() {
  wts_stop_pid "$PG_PID" INT
}
