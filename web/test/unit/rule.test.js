import { beforeEach, describe, expect, it } from 'vitest';
import { catalogues, text_state } from '../../src/i18n.js';
import { rule_meter, rule_summary } from '../../src/rule.js';

beforeEach(() => {
  text_state.current_language = 'en';
  text_state.catalogue = catalogues.en;
  text_state.pseudo_on = false;
});

const row = (fields) => ({ category: 'text', max_items: 200, max_mb: null, persist: true, keep_secs: null, ...fields });

describe('rule_summary', () => {
  it.each([
    [{}, '200 items · no time limit · survives restart'],
    [{ max_items: 1 }, '1 item · no time limit · survives restart'],
    [{ max_mb: 256 }, '200 items · 256 MB · no time limit · survives restart'],
    [{ max_items: null, keep_secs: 86400, persist: false }, 'no item limit · 1 day · cleared at restart'],
    [{ keep_secs: 1234 }, '200 items · no time limit · survives restart'],
  ])('%j', (fields, expected) => {
    expect(rule_summary(row(fields))).toBe(expected);
  });
});

describe('rule_meter', () => {
  const MiB = 1024 * 1024;
  it.each([
    ['items only', {}, 150, 0, { percent: 75, text: '150 of 200 items used' }],
    ['the fuller limit', { max_mb: 10 }, 20, 9 * MiB, { percent: 90, text: '9.0 MB of 10 MB used' }],
    ['items on a tie', { max_items: 10, max_mb: 1 }, 5, MiB / 2, { percent: 50, text: '5 of 10 items used' }],
    ['full past the limit', { max_items: 2 }, 3, 0, { percent: 100, text: '3 of 2 items used' }],
    ['no limits', { max_items: null }, 5, 100, null],
  ])('%s', (_, fields, count, bytes, expected) => {
    expect(rule_meter(row(fields), count, bytes)).toEqual(expected);
  });
});
