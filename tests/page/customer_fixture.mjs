// The 25 made-up customers of fixtures/kokyaku25.sql, put into the program's
// own database, dated from today in the program's time zone.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const FIXTURE = new URL('./fixtures/kokyaku25.sql', import.meta.url).pathname;

export function fillCustomers(configDir) {
  execFileSync('sqlite3', ['-bail', join(configDir, 'torvanel.db'), `.read ${FIXTURE}`],
    { env: { ...process.env, TZ: 'Asia/Tokyo' } });
}
