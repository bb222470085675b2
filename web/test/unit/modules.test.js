import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const src = fileURLToPath(new URL('../../src/', import.meta.url));
const modules = readdirSync(src).filter((name) => name.endsWith('.js')).sort();
const text_of = (name) => readFileSync(src + name, 'utf8');

// Every module's imports of its siblings: static imports, re-exports and dynamic imports.
function sibling_imports(text) {
  const found = new Set();
  const patterns = [/\bfrom\s*['"]\.\/([\w.-]+\.js)['"]/g, /\bimport\s*\(\s*['"]\.\/([\w.-]+\.js)['"]\s*\)/g, /^\s*import\s*['"]\.\/([\w.-]+\.js)['"]/gm];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.add(match[1]);
  return [...found];
}

// The import cycles of a graph, each as the path that closes it.
function cycles(graph) {
  const found = [];
  const state = new Map(); // name -> 'open' | 'done'
  const path = [];
  const visit = (name) => {
    if (state.get(name) === 'done') return;
    if (state.get(name) === 'open') {
      found.push([...path.slice(path.indexOf(name)), name].join(' -> '));
      return;
    }
    state.set(name, 'open');
    path.push(name);
    for (const next of graph.get(name) ?? []) visit(next);
    path.pop();
    state.set(name, 'done');
  };
  for (const name of graph.keys()) visit(name);
  return found;
}

describe('module graph', () => {
  const graph = new Map(modules.map((name) => [name, sibling_imports(text_of(name))]));

  it('has no import cycle', () => {
    expect(cycles(graph)).toEqual([]);
  });

  it('finds a cycle when there is one', () => {
    const looped = new Map([['a.js', ['b.js']], ['b.js', ['c.js']], ['c.js', ['a.js']], ['d.js', ['a.js']]]);
    expect(cycles(looped)).toEqual(['a.js -> b.js -> c.js -> a.js']);
    expect(sibling_imports("import { x } from './a.js';\nconst m = import('./b.js');\nexport { y } from './c.js';")).toEqual(['a.js', 'c.js', 'b.js']);
  });

  it('names only modules that exist', () => {
    for (const [name, imports] of graph) for (const target of imports) expect(modules, `${name} imports ${target}`).toContain(target);
  });

  it('has main.js as the entry that nobody imports and that exports nothing', () => {
    expect(text_of('main.js')).not.toMatch(/^\s*export\b/m);
    for (const [name, imports] of graph) expect(imports, name).not.toContain('main.js');
  });

  it('leaves the transport to bridge.js alone', () => {
    const knowing = modules.filter((name) => /\bwebkit\b|messageHandlers|__pastorium_event/.test(text_of(name)));
    expect(knowing).toEqual(['bridge.js']);
  });

  // Each module but the entry loads on its own, without a page around it.
  it.each(modules.filter((name) => name !== 'main.js'))('loads %s without starting the page', async (name) => {
    await expect(import(/* @vite-ignore */ src + name)).resolves.toBeTypeOf('object');
  });
});
