// Times the npm package adif-parser-ts on one ADIF file: the file is read and
// decoded first (untimed), then parsed five times; prints the fastest run in ms
// and the number of records it found.
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');
const text = fs.readFileSync(process.argv[2], 'utf8');
let best = Infinity;
let records = 0;
for (let i = 0; i < 5; ++i) {
  const t0 = process.hrtime.bigint();
  const result = AdifParser.parseAdi(text);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  records = result.records.length;
  if (ms < best) best = ms;
}
process.stdout.write(`${best} ${records}\n`);
