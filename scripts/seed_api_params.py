#!/usr/bin/env python3
"""One-off seeding of the query and header parameters and of the enumerations of the API source.

Run once: python3 scripts/seed_api_params.py <text directory> <api directory>. It adds the
`query` and `header` lines under every operation of api/*.api and writes api/records.api with
the scalar schemas, the enumerations and the point record. From then on the files under api/
are edited by hand and this script is not run again.
"""
import collections
import os
import re
import sys

BINDING_PARTS = {
    'piece-25.md': r'(58\.10[2-5]|59\.10[1-5])$',
    'piece-26.md': r'(60\.10[2-6]|61\.10[1-4])$',
    'piece-27.md': r'(61\.20[13456]|62\.10[2-9])$',
    'piece-28.md': r'63\.10[2-8]$',
}
ENUM_PARTS = r'57\.10[2-6]$'
ROW = re.compile(r'^\| `([A-Z]\w*)` \| (GET|POST|PUT|PATCH|DELETE) [`"]([^`"]*)[`"] \|(.*)\|\s*$')
SHARED_REPORT = [('query', 'from', 'date'), ('query', 'to', 'date'), ('query', 'format', 'ReportFormat'),
                 ('query', 'lang', 'Locale'), ('query', 'page', 'integer'),
                 ('query', 'page_size', 'integer')]
MANUAL_METHODS = ['cash', 'card_pos', 'bank_transfer', 'cheque', 'other']
EXPORT_FORMATS = ['json', 'csv', 'xlsx']
TILE_REASONS = ['milestone_m02', 'milestone_m03']


def read_parts(text_dir, name, pattern):
    parts = collections.OrderedDict()
    part = None
    for line in open(os.path.join(text_dir, name), encoding='utf-8').read().split('\n'):
        m = re.match(r'# Part (\S+):', line)
        if m:
            part = m.group(1)
        elif line.startswith('# '):
            part = None
        if part and re.match(pattern, part):
            parts.setdefault(part, []).append(line)
    return parts


def kind_of(text, where):
    """The source kind of a kind phrase of the binding texts."""
    t = text.strip().rstrip('.').strip()
    t = re.sub(r',? required$', '', t)
    m = re.match(r'^list of `(\w+)`$', t)
    if m:
        return 'list<%s>' % m.group(1)
    m = re.match(r'^`(\w+)`$', t)
    if m:
        return m.group(1)
    words = {
        'text': 'text', 'date text': 'date', 'text (date format)': 'date',
        'integer': 'integer', 'int64 integer': 'int64', 'integer (int64 format)': 'int64',
        '64-bit integer': 'int64', 'boolean': 'boolean', 'instant': 'instant',
        'timestamp (date-time format)': 'instant', 'timestamp': 'instant',
    }
    if t in words:
        return words[t]
    raise SystemExit('%s: unknown kind %r' % (where, text))


def split_top(text, sep):
    """Splits at `sep` outside backticks and parentheses."""
    out, depth, tick, cur = [], 0, False, ''
    i = 0
    while i < len(text):
        c = text[i]
        if c == '`':
            tick = not tick
        elif not tick and c == '(':
            depth += 1
        elif not tick and c == ')':
            depth -= 1
        if not tick and depth == 0 and text.startswith(sep, i):
            out.append(cur)
            cur = ''
            i += len(sep)
            continue
        cur += c
        i += 1
    out.append(cur)
    return [s.strip() for s in out if s.strip()]


def cells_items(cell, where_in, where):
    """Items "`name` kind[, required]" separated by ";" (the column tables)."""
    cell = cell.strip()
    if cell in ('none', '—', '-', ''):
        return []
    out = []
    for item in split_top(cell, ';'):
        m = re.match(r'^`([^`]+)` (.+)$', item)
        if not m:
            raise SystemExit('%s: item %r' % (where, item))
        required = item.endswith(', required')
        out.append((where_in, m.group(1), kind_of(m.group(2), where), required))
    return out


def record_items(text, where):
    """Items "query `name` -> `Field` (kind)" of the record column tables."""
    out = []
    text = text.strip()
    if text.startswith('the shared report parameters'):
        out.extend((i, n, k, False) for i, n, k in SHARED_REPORT)
        text = re.sub(r'^the shared report parameters,? ?(then )?', '', text)
    for item in split_top(text, ','):
        m = re.match(r'^(query|header) `([^`]+)` -> `\w+` \((.+)\)$', item)
        if not m:
            raise SystemExit('%s: item %r' % (where, item))
        out.append((m.group(1), m.group(2), kind_of(m.group(3), where), False))
    return out


def bullet_records(lines, where):
    """Records of the data model bullets: "- `AParams`[, `BParams`] ...: `F`: query `n`, kind; ..."."""
    recs = {}
    for line in lines:
        if not line.startswith('- `') or 'Params`' not in line.split(':')[0]:
            continue
        head, _, rest = line.partition(': `')
        names = re.findall(r'`(\w+Params)`', head)
        if not names or not rest:
            continue
        rest = '`' + rest
        items = []
        for field in split_top(rest.rstrip('.'), ';'):
            m = re.match(r'^`\w+`: (query|header) `([^`]+)`, (.+)$', field)
            if not m:
                items = None  # not a field list; a record that a table needs fails there
                break
            items.append((m.group(1), m.group(2), kind_of(m.group(3), where), False))
        if items is None:
            continue
        for n in names:
            recs[n] = items
    return recs


def operation_params(text_dir):
    """{OperationName: [(in, name, kind, required)]} and {OperationName: {path param: enum}}."""
    params = {}
    path_kinds = {}
    for piece, pattern in BINDING_PARTS.items():
        for part, lines in read_parts(text_dir, piece, pattern).items():
            where = '%s %s' % (piece, part)
            bullets = bullet_records(lines, where)
            header = None
            for line in lines:
                if line.startswith('| Operation'):
                    header = [c.strip() for c in line.strip().strip('|').split('|')]
                    continue
                m = ROW.match(line)
                if not m:
                    continue
                op = m.group(1)
                cells = [c.strip() for c in m.group(4).split(' | ')]
                cols = header[2:]
                items = []
                if cols == ['Query parameters', 'Header parameters']:
                    items = cells_items(cells[0], 'query', where) + cells_items(cells[1], 'header', where)
                elif cols == ['Path parameters', 'Query parameters', 'Header parameters']:
                    items = cells_items(cells[1], 'query', where) + cells_items(cells[2], 'header', where)
                elif cols == ['Further path parameters', 'Parameter record']:
                    rec = cells[1]
                    if rec != 'none':
                        name = re.match(r'^`(\w+)`$', rec).group(1)
                        if name not in bullets:
                            raise SystemExit('%s: no fields for %s' % (where, name))
                        items = bullets[name]
                elif cols == ['Path parameters', 'Params record and its fields']:
                    for pm in re.finditer(r'`(\w+)` \(`(\w+)`\)', cells[0]):
                        path_kinds.setdefault(op, {})[pm.group(1)] = pm.group(2)
                    rec = cells[1]
                    if rec != 'none':
                        mm = re.match(r'^`(\w+)`(?:: (.*))?$', rec)
                        if mm.group(2) is None:
                            items = bullets[mm.group(1)]
                        else:
                            items = record_items(mm.group(2), where)
                else:
                    raise SystemExit('%s: unknown table %r' % (where, header))
                if op in params and params[op] != items:
                    raise SystemExit('%s: %s given twice, differently' % (where, op))
                params[op] = items
    return params, path_kinds


def enum_values(cell, where, lists):
    cell = cell.strip()
    m = re.match(r'^as `(\w+)`$', cell)
    if m:
        return lists[m.group(1)]
    if cell == 'the manual payment methods':
        return ('text', MANUAL_METHODS)
    if cell == 'the export formats':
        return ('text', EXPORT_FORMATS)
    if cell.startswith('two values, each the text "milestone_"'):
        return ('text', TILE_REASONS)
    base = 'text'
    if cell.endswith('(integers)'):
        base = 'integer'
        cell = cell[:-len('(integers)')].strip()
    if re.match(r'^-?\d+(, -?\d+)*$', cell):
        return ('integer', cell.split(', '))
    if cell == 'true':
        return ('boolean', ['true'])
    vals = re.findall(r'`([^`]*)`|"([^"]*)"', cell)
    vals = [a or b for a, b in vals]
    if not vals:
        raise SystemExit('%s: values %r' % (where, cell))
    return (base, vals)


def enumerations(text_dir):
    lists = collections.OrderedDict()
    for part, lines in read_parts(text_dir, 'piece-24.md', ENUM_PARTS).items():
        for line in lines:
            m = re.match(r'^\| `([A-Z]\w*)`( \((integers|boolean)\))? \|([^|]*)\|', line)
            if not m:
                continue
            name = m.group(1)
            base, vals = enum_values(m.group(4), part, lists)
            if m.group(3) == 'integers':
                base = 'integer'
            if m.group(3) == 'boolean':
                base = 'boolean'
            if name in lists:
                raise SystemExit('%s: enumeration %s twice' % (part, name))
            lists[name] = (base, vals)
    # The inline text alternative of the template preview sample union.
    lists['TemplatePreviewSample0'] = ('text', ['demo'])
    return lists


SCALARS = '''# Scalar schemas: names of the description for a constrained type; a field that refers to one
# has the underlying type.
scalar Cm integer
scalar PositiveCm integer minimum=1
scalar RectSideCm integer minimum=2
scalar RotationDd integer minimum=0 maximum=3599
scalar Cents integer
scalar BasisPoints integer
scalar QtyMilli integer
scalar ElementRef text
scalar ElementKey text
scalar DocKey text min-length=1 max-length=64 pattern=^[A-Za-z0-9_:-]+$
scalar Code text min-length=1 max-length=32
scalar ItemCode text min-length=1 max-length=32 pattern=^[A-Z0-9][A-Z0-9._-]*$
scalar IsoDate date
scalar LocalTime text pattern=^([01][0-9]|2[0-3]):[0-5][0-9]$
scalar CsvText text max-length=4194304
scalar Polygon list<Point> min-items=3 max-items=10000
scalar SimplePoint list<integer> min-items=2 max-items=2

record Point
  x integer always
  y integer always
'''


def main():
    text_dir, api_dir = sys.argv[1], sys.argv[2]
    params, path_kinds = operation_params(text_dir)
    enums = enumerations(text_dir)
    areas = [l.strip() for l in open(os.path.join(api_dir, 'areas'), encoding='utf-8')
             if l.strip() and not l.startswith('#')]
    seen = set()
    for area in areas:
        path = os.path.join(api_dir, area + '.api')
        out = []
        for line in open(path, encoding='utf-8').read().split('\n'):
            out.append(line)
            m = re.match(r'^  (GET|POST|PUT|PATCH|DELETE) (\w+) ', line)
            if not m:
                continue
            name = m.group(2)[0].upper() + m.group(2)[1:]
            if name not in params:
                raise SystemExit('no binding row for %s' % name)
            seen.add(name)
            for pname, kind in path_kinds.get(name, {}).items():
                out.append('    path %s %s' % (pname, kind))
            for where_in, pname, kind, required in params[name]:
                out.append('    %s %s %s%s' % (where_in, pname, kind, ' required' if required else ''))
        with open(path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(out))
    missing = set(params) - seen
    if missing:
        raise SystemExit('binding rows without an operation: %s' % sorted(missing))
    lines = ['# API source: scalar schemas, shared records and the enumerations. Format: api/README.md.',
             '']
    lines.append(SCALARS)
    for name, (base, vals) in enums.items():
        lines.append('enum %s %s' % (name, base))
        lines.extend('  ' + v for v in vals)
        lines.append('')
    with open(os.path.join(api_dir, 'records.api'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))
    n_records = sum(1 for p in params.values() if p)
    n_fields = sum(len(p) for p in params.values())
    print('%d operations, %d parameter records, %d fields, %d enumerations, %d values' % (
        len(params), n_records, n_fields, len(enums), sum(len(v) for _, v in enums.values())))


if __name__ == '__main__':
    main()
