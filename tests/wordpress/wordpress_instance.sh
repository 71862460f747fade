#!/usr/bin/env bash
# A private WordPress for the tests, on 127.0.0.1 under a folder of the caller's (nothing system-wide is
# touched): Debian's WordPress copied into the folder with its own wp-config.php, its own MariaDB data
# directory reached over a socket in the folder (no TCP), and PHP's built-in server for two sites over one
# database server: one with pretty permalinks (/wp-json/) and one with plain permalinks (only the
# ?rest_route= form answers). WP_ENVIRONMENT_TYPE is "local", so application passwords work over plain http.
#
#   wordpress_instance.sh start DIR   starts everything and writes DIR/instance.json (addresses, users,
#                                     application passwords); prints its path
#   wordpress_instance.sh stop DIR    stops what start started (by the process ids it recorded)
set -euo pipefail

wp_source=/usr/share/wordpress
action=${1:-}
dir=${2:-}
[[ -n "$action" && -n "$dir" ]] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
dir=$(cd "$dir" && pwd)

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_for() { # command... ; up to 30 s
  for _ in $(seq 1 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

stop_all() {
  for f in "$dir"/*.pid; do
    [[ -f "$f" ]] || continue
    # Each server runs in a process group of its own (PHP's workers are children of its server).
    pid=$(cat "$f")
    kill -- "-$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 -- "-$pid" 2>/dev/null || true
    rm -f "$f"
  done
}

start_mariadb() {
  mkdir -p "$dir/db"
  mariadb-install-db --no-defaults --datadir="$dir/db" --user="$(id -un)" --auth-root-authentication-method=normal \
    --skip-test-db >"$dir/mariadb-install.log" 2>&1
  setsid mariadbd --no-defaults --datadir="$dir/db" --socket="$dir/mysql.sock" --skip-networking --user="$(id -un)" \
    --pid-file="$dir/mariadbd.pidfile" --log-error="$dir/mariadbd.log" --innodb-buffer-pool-size=32M \
    --skip-log-bin >/dev/null 2>&1 &
  echo $! >"$dir/mariadbd.pid"
  wait_for mariadb --no-defaults --socket="$dir/mysql.sock" -uroot -e 'select 1' \
    || { echo "MariaDB did not start; see $dir/mariadbd.log" >&2; exit 1; }
}

# site NAME PRETTY(1|0)
make_site() {
  local name=$1 pretty=$2 port root
  port=$(free_port)
  root="$dir/$name"
  cp -a "$wp_source" "$root"
  rm -rf "$root/wp-content" "$root/.htaccess"
  mkdir -p "$root/wp-content/uploads" "$root/wp-content/themes" "$root/wp-content/plugins" \
    "$root/wp-content/mu-plugins"
  # A site whose PHP breaks on one post (its title holds "PHP breaks here"): WordPress then answers with its
  # critical-error message, as a site with a faulty plugin or theme does.
  cat >"$root/wp-content/mu-plugins/breaks.php" <<'PHP'
<?php
add_filter('rest_pre_insert_post', function ($post, $request) {
  if (is_string($request['title']) && str_contains($request['title'], 'PHP breaks here')) {
    throw new Error('a plugin failed');
  }
  return $post;
}, 10, 2);
PHP
  mariadb --no-defaults --socket="$dir/mysql.sock" -uroot -e "create database wp_$name"
  cat >"$root/wp-config.php" <<PHP
<?php
define('DB_NAME', 'wp_$name');
define('DB_USER', 'root');
define('DB_PASSWORD', '');
define('DB_HOST', 'localhost:$dir/mysql.sock');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');
define('WP_ENVIRONMENT_TYPE', 'local');
define('WP_CONTENT_DIR', __DIR__ . '/wp-content');
define('WP_HOME', 'http://127.0.0.1:$port');
define('WP_SITEURL', 'http://127.0.0.1:$port');
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_HTTP_BLOCK_EXTERNAL', true);
\$table_prefix = 'wp_';
if (!defined('ABSPATH')) define('ABSPATH', __DIR__ . '/');
require_once ABSPATH . 'wp-settings.php';
PHP
  # PHP's server: files as they are, everything else to WordPress's front controller.
  cat >"$root/router.php" <<'PHP'
<?php
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if ($path !== '/' && is_file(__DIR__ . $path) && !str_ends_with($path, '.php')) return false;
$_SERVER['SCRIPT_NAME'] = '/index.php';
$_SERVER['SCRIPT_FILENAME'] = __DIR__ . '/index.php';
require __DIR__ . '/index.php';
PHP
  cat >"$root/setup.php" <<PHP
<?php
\$_SERVER['HTTP_HOST'] = '127.0.0.1:$port';
\$_SERVER['REQUEST_URI'] = '/';
define('WP_INSTALLING', true);
require __DIR__ . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
\$out = [];
wp_install('Pelmora test site', 'admin', 'admin@example.org', true, '', 'admin-password-123');
update_option('permalink_structure', $pretty ? '/%postname%/' : '');
flush_rewrite_rules(true);
foreach (['administrator' => 'admin', 'author' => 'author', 'contributor' => 'contributor'] as \$role => \$login) {
  \$user = get_user_by('login', \$login);
  \$id = \$user ? \$user->ID : wp_insert_user(['user_login' => \$login, 'user_pass' => \$login . '-password-123',
    'user_email' => \$login . '@example.org', 'role' => \$role]);
  [\$password] = WP_Application_Passwords::create_new_application_password(\$id, ['name' => 'PELMORA tests']);
  \$out[\$role] = ['user' => \$login, 'id' => \$id, 'applicationPassword' => rtrim(chunk_split(\$password, 4, ' '))];
}
echo json_encode(\$out);
PHP
  php "$root/setup.php" >"$dir/$name-users.json" 2>"$dir/$name-setup.log" \
    || { echo "WordPress setup failed; see $dir/$name-setup.log" >&2; exit 1; }
  PHP_CLI_SERVER_WORKERS=4 setsid php -d upload_max_filesize=8M -d post_max_size=10M -S "127.0.0.1:$port" \
    -t "$root" "$root/router.php" >"$dir/$name-server.log" 2>&1 &
  echo $! >"$dir/php-$name.pid"
  wait_for php -r "exit(@file_get_contents('http://127.0.0.1:$port/?rest_route=/') === false ? 1 : 0);" \
    || { echo "PHP's server did not answer; see $dir/$name-server.log" >&2; exit 1; }
  echo "\"$name\": {\"url\": \"http://127.0.0.1:$port\", \"users\": $(cat "$dir/$name-users.json")}"
}

case "$action" in
  start)
    trap 'stop_all' ERR
    start_mariadb
    pretty=$(make_site pretty 1)
    plain=$(make_site plain 0)
    printf '{%s, %s}\n' "$pretty" "$plain" >"$dir/instance.json"
    echo "$dir/instance.json"
    ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
