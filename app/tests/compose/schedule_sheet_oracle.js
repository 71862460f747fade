// Wall clocks, quick picks and labels of one time zone, worked out with Intl alone.
// stdin: {"zone", "cases": [{"kind": "wall", y, m, d, h, mi} | {"kind": "picks", "now"} |
//                           {"kind": "format", "ms", "options", "locale"} | {"kind": "name", "ms"}]}
// stdout: one answer per case: {"instants": [ms...], "made": ms, "names": [...]} for a wall clock,
// [{"label", "ms", "when"}] for the picks of a moment, {"text"} for a format, {"name"} for the zone's name.
let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const { zone, cases } = JSON.parse(input);
  const minute = 60000;
  const day = 86400000;
  const numeric = new Intl.DateTimeFormat('en-US', {
    timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
    hour: 'numeric', minute: 'numeric', second: 'numeric', weekday: 'short',
  });
  const weekdays = { Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6, Sun: 7 };
  const wall = (ms) => {
    const p = {};
    for (const part of numeric.formatToParts(new Date(ms))) p[part.type] = part.value;
    return { y: +p.year, m: +p.month, d: +p.day, h: +p.hour % 24, mi: +p.minute, s: +p.second,
             weekday: weekdays[p.weekday] };
  };
  const offsetAt = (ms) => {
    const w = wall(ms);
    return Date.UTC(w.y, w.m - 1, w.d, w.h, w.mi) - Math.floor(ms / minute) * minute;
  };
  // Every instant that shows the wall clock; the calendar fields roll over as Date.UTC rolls them.
  const instantsOf = (y, m, d, h, mi) => {
    const base = Date.UTC(y, m - 1, d, h, mi);
    const shown = new Date(base);
    const found = new Set();
    for (let off = -14 * 60; off <= 14 * 60; off += 15) {
      const t = base - off * minute;
      const w = wall(t);
      if (w.y === shown.getUTCFullYear() && w.m === shown.getUTCMonth() + 1 && w.d === shown.getUTCDate()
          && w.h === shown.getUTCHours() && w.mi === shown.getUTCMinutes()) found.add(t);
    }
    return [...found].sort((a, b) => a - b);
  };
  // The zone's reading of a wall clock: its first occurrence, or, in a skipped hour, the clock moved on by
  // the gap (the offset from before the change).
  const made = (y, m, d, h, mi) => {
    const all = instantsOf(y, m, d, h, mi);
    if (all.length) return all[0];
    const base = Date.UTC(y, m - 1, d, h, mi);
    return base - offsetAt(base - day);
  };
  const format = (ms, options, locale = 'en-US') =>
    new Intl.DateTimeFormat(locale, { ...options, timeZone: zone }).format(new Date(ms));
  const zoneName = (ms) => {
    const parts = new Intl.DateTimeFormat('en-GB', { timeZone: zone, timeZoneName: 'short' })
      .formatToParts(new Date(ms));
    return parts.find((p) => p.type === 'timeZoneName').value;
  };
  const jm = { hour: 'numeric', minute: '2-digit' };
  const picks = (now) => {
    const today = wall(now);
    const later = wall(now + 3600000);
    const rest = (later.mi % 15) * minute + later.s * 1000 + ((now % 1000) + 1000) % 1000;
    const inOneHour = now + 3600000 + (rest === 0 ? 0 : 15 * minute - rest);
    let k = (8 - today.weekday) % 7;
    if (k === 0) k = 7;
    const all = [
      ['In 1 hour', inOneHour],
      ['This evening', made(today.y, today.m, today.d, 19, 0)],
      ['Tomorrow morning', made(today.y, today.m, today.d + 1, 9, 0)],
      ['Next Monday', made(today.y, today.m, today.d + k, 9, 0)],
    ];
    return all.filter(([, ms]) => ms > now + 300000).map(([label, ms]) => {
      const time = format(ms, jm);
      let when = `${format(ms, { month: 'short', day: 'numeric' })}, ${time}`;
      if (label === 'In 1 hour') when = time;
      else if (label === 'This evening') when = `Today, ${time}`;
      else if (label === 'Tomorrow morning') when = `${format(ms, { weekday: 'short' })}, ${time}`;
      return { label, ms, when };
    });
  };
  const out = cases.map((c) => {
    if (c.kind === 'wall') {
      const instants = instantsOf(c.y, c.m, c.d, c.h, c.mi);
      const at = made(c.y, c.m, c.d, c.h, c.mi);
      return {
        instants, made: at, names: instants.map(zoneName), madeName: zoneName(at),
        day: format(at, { month: 'short', day: 'numeric' }),
        clock: format(at, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
      };
    }
    if (c.kind === 'picks') return picks(c.now);
    if (c.kind === 'name') return { name: zoneName(c.ms) };
    return { text: format(c.ms, c.options, c.locale) };
  });
  process.stdout.write(JSON.stringify(out));
});
