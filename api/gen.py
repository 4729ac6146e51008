#!/usr/bin/env python3
"""Generates the API description and the C++ route table from the API source (api/README.md).

  gen.py yaml  --api DIR --out FILE            the OpenAPI 3.1 document (all areas)
  gen.py area  --api DIR --area NAME --out FILE   the C++ operations of one area
  gen.py index --api DIR --out FILE            the C++ list of areas in registration order
  gen.py records --api DIR --header FILE --dir DIR   the record structs and their codecs

Output is a pure function of the input files, and a file is rewritten only when its bytes change.
"""
import argparse
import os
import re
import sys

METHODS = ('DELETE', 'GET', 'PATCH', 'POST', 'PUT')
SECURITY = {
    'public': [],
    'read': [['cookieAuth'], ['apiKeyAuth'], ['deviceAuth']],
    'write': [['cookieAuth', 'csrfToken'], ['apiKeyAuth'], ['deviceAuth']],
    'device': [['deviceAuth']],
    'session': [['cookieAuth']],
    'session-csrf': [['cookieAuth', 'csrfToken']],
    'session-or-device': [['cookieAuth'], ['deviceAuth']],
    'session-or-remote': [['cookieAuth'], ['remoteCookie']],
    'csrf-or-pin': [['cookieAuth', 'csrfToken'], ['appPin']],
    'csrf-or-remote': [['cookieAuth', 'csrfToken'], ['remoteCookie']],
    'instance': [['instanceToken']],
    'pin': [['appPin']],
    'remote': [['remoteCookie']],
}
ANCHORED = ('read', 'write')
SECURITY_CPP = {
    'public': 'kPublic', 'read': 'kRead', 'write': 'kWrite', 'device': 'kDevice',
    'session': 'kSession', 'session-csrf': 'kSessionCsrf', 'session-or-device': 'kSessionOrDevice',
    'session-or-remote': 'kSessionOrRemote', 'csrf-or-pin': 'kCsrfOrAppPin',
    'csrf-or-remote': 'kCsrfOrRemote', 'instance': 'kInstanceToken', 'pin': 'kAppPin',
    'remote': 'kRemoteCookie',
}
PARAM_KINDS = {'text', 'integer', 'int64', 'boolean', 'instant', 'date'}
SCALAR_CONSTRAINTS = {'minimum', 'maximum', 'min-length', 'max-length', 'pattern', 'min-items',
                      'max-items'}
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
class compl concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw
true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq'''.split())
SCALARS = {'text', 'integer', 'boolean', 'instant', 'date', 'email', 'any'}
PRESENCE = {'always', 'null', 'nullable', 'optional', 'readonly', 'writeonly'}
MAX_BODY = 16777216
MAX_STREAM = 4294967296


class SourceError(Exception):
    pass


class Operation:
    def __init__(self, area, section, method, path, op_id, security, where):
        self.area, self.section, self.method, self.path = area, section, method, path
        self.op_id, self.security, self.where = op_id, security, where
        self.max_body = self.max_stream = 0
        self.offline = False
        self.idempotency = ''
        self.body_kind = 'none'
        self.body_types = []
        self.body_record = ''
        self.body_optional = False
        self.params = []   # (in, name, kind, required), in binding order
        self.path_kinds = {}  # path parameter -> enumeration, where the template's text is typed
        self.answers = []  # (status, record)
        self.answer_types = {}  # status -> media types of a raw answer

    @property
    def name(self):
        return self.op_id[0].upper() + self.op_id[1:]

    def path_params(self):
        return re.findall(r'\{(\w+)\}', self.path)


class Source:
    def __init__(self):
        self.areas = []
        self.ops = []
        self.enums = {}     # name -> (base, [values])
        self.records = {}   # name -> dict(fields=[...], parts=[...])
        self.unions = {}    # name -> [alternatives]
        self.scalars = {}   # name -> (type, {constraint: value})
        self.docs = {}      # schema name -> its description


def read_areas(api_dir):
    names = []
    with open(os.path.join(api_dir, 'areas'), encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                names.append(line)
    return names


def fail(where, msg):
    raise SourceError('%s: %s' % (where, msg))


def parse_field(words, where):
    if len(words) != 3:
        fail(where, 'a field is "name type presence"')
    name, typ, presence = words
    if presence not in PRESENCE:
        fail(where, 'unknown presence %r' % presence)
    return {'name': name, 'type': typ, 'presence': presence, 'fields': []}


def parse_area(src, api_dir, area):
    path_file = os.path.join(api_dir, area + '.api')
    prefix = ''
    section = ''
    path = None
    op = None
    block = None  # ('enum', name) / ('record', fields-stack) / ('union', name)
    with open(path_file, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for n, raw in enumerate(lines, 1):
        where = '%s.api:%d' % (area, n)
        if not raw.strip() or raw.lstrip().startswith('#'):
            continue
        indent = len(raw) - len(raw.lstrip(' '))
        if indent % 2:
            fail(where, 'indent by two spaces')
        level = indent // 2
        words = raw.split()
        if level == 0:
            op = None
            block = None
            key = words[0]
            if key == 'prefix':
                prefix = words[1] if len(words) > 1 else ''
            elif key == 'section':
                section = ' '.join(words[1:])
            elif key == 'path':
                path = prefix + (words[1] if len(words) > 1 else '')
                if not path.startswith('/'):
                    fail(where, 'a path starts with "/"')
            elif key == 'enum':
                if len(words) != 3 or words[2] not in ('text', 'integer', 'boolean'):
                    fail(where, 'enum <Name> text|integer|boolean')
                if words[1] in src.enums:
                    fail(where, 'enum %s defined twice' % words[1])
                src.enums[words[1]] = (words[2], [])
                block = ('enum', words[1])
            elif key == 'record':
                name = words[1]
                if name in src.records:
                    fail(where, 'record %s defined twice' % name)
                parts = []
                if len(words) > 2:
                    if words[2] != '=':
                        fail(where, 'record <Name> [= A + B ...]')
                    parts = [w for w in words[3:] if w != '+']
                src.records[name] = {'fields': [], 'parts': parts, 'area': area}
                block = ('record', [src.records[name]['fields']])
            elif key == 'scalar':
                if len(words) < 3:
                    fail(where, 'scalar <Name> <type> [constraint=value ...]')
                if words[1] in src.scalars:
                    fail(where, 'scalar %s defined twice' % words[1])
                cons = {}
                for w in words[3:]:
                    k, eq, v = w.partition('=')
                    if not eq or k not in SCALAR_CONSTRAINTS:
                        fail(where, 'unknown constraint %r' % w)
                    cons[k] = v
                src.scalars[words[1]] = (words[2], cons)
            elif key == 'doc':
                if len(words) < 3:
                    fail(where, 'doc <Name> <text>')
                if words[1] in src.docs:
                    fail(where, 'doc %s given twice' % words[1])
                src.docs[words[1]] = ' '.join(words[2:])
            elif key == 'union':
                src.unions[words[1]] = []
                block = ('union', words[1])
            else:
                fail(where, 'unknown line %r' % key)
            continue
        if block:
            kind = block[0]
            if kind == 'enum':
                src.enums[block[1]][1].append(' '.join(words))
            elif kind == 'union':
                src.unions[block[1]].append(words[0])
            else:
                stack = block[1]
                if level > len(stack):
                    fail(where, 'a nested field follows a field of type record')
                del stack[level:]
                field = parse_field(words, where)
                stack[-1].append(field)
                if field['type'] == 'record':
                    stack.append(field['fields'])
            continue
        if path is None:
            fail(where, 'an operation outside a path')
        if level == 1:
            if len(words) < 3 or words[0] not in METHODS:
                fail(where, 'an operation is "METHOD operationId security [extensions]"')
            if words[2] not in SECURITY:
                fail(where, 'unknown security class %r' % words[2])
            op = Operation(area, section, words[0], path, words[1], words[2], where)
            for w in words[3:]:
                k, _, v = w.partition('=')
                if k == 'max-body':
                    op.max_body = int(v)
                elif k == 'max-stream':
                    op.max_stream = int(v)
                elif k == 'offline' and not v:
                    op.offline = True
                elif k == 'idempotency':
                    op.idempotency = v
                else:
                    fail(where, 'unknown extension %r' % w)
            src.ops.append(op)
        elif level == 2 and op is not None:
            key = words[0]
            if key == 'body':
                if op.body_kind != 'none' or len(words) < 2:
                    fail(where, 'one body per operation: body json|raw|form ...')
                op.body_kind = words[1]
                rest = words[2:]
                if op.body_kind == 'json':
                    op.body_types = ['application/json']
                    if rest and rest[-1] == 'optional':
                        op.body_optional = True
                        rest = rest[:-1]
                    if len(rest) > 1:
                        fail(where, 'body json [Record] [optional]')
                    op.body_record = rest[0] if rest else ''
                elif op.body_kind in ('raw', 'form'):
                    if not rest:
                        fail(where, 'a %s body names its content types' % op.body_kind)
                    op.body_types = rest
                else:
                    fail(where, 'unknown body kind %r' % op.body_kind)
            elif key in ('query', 'header'):
                if len(words) not in (3, 4) or (len(words) == 4 and words[3] != 'required'):
                    fail(where, '%s <name> <kind> [required]' % key)
                if any(p[0] == key and p[1] == words[1] for p in op.params):
                    fail(where, '%s %s given twice' % (key, words[1]))
                op.params.append((key, words[1], words[2], len(words) == 4))
            elif key == 'path':
                if len(words) != 3 or words[1] not in op.path_params():
                    fail(where, 'path <parameter of the template> <enumeration>')
                op.path_kinds[words[1]] = words[2]
            elif key == 'answer':
                if len(words) >= 3 and words[2] == 'raw':
                    # A file answer: the bytes themselves, in one of the listed media types.
                    if len(words) < 4 or not words[1].isdigit():
                        fail(where, 'answer <status> raw <content-type>...')
                    op.answers.append((words[1], ''))
                    op.answer_types[words[1]] = words[3:]
                    continue
                if len(words) not in (2, 3) or not words[1].isdigit():
                    fail(where, 'answer <status> [Record]')
                op.answers.append((words[1], words[2] if len(words) == 3 else ''))
            else:
                fail(where, 'unknown operation line %r' % key)
        else:
            fail(where, 'unexpected indentation')


# Money and quantities. Every integer field named for an amount in cents ("…_cents") or a
# quantity in thousandths ("…_milli", "…_millis") has the scalar of its kind, whose bound the
# description states once and the record decoders enforce, so no operation takes a figure that
# sums of many of them could carry past 64 bits. Area-time aggregates of the reports
# ("…_m2_nights_milli") are no quantities of that kind: a large yard's year exceeds the bound.
BOUNDED_KINDS = (('Cents', re.compile(r'_cents$'), 'an amount in cents'),
                 ('QtyMilli', re.compile(r'_millis?$'), 'a quantity in thousandths'))
UNBOUNDED_NAMES = re.compile(r'_m2_nights_milli$')


def bounded_kind(name):
    if UNBOUNDED_NAMES.search(name):
        return None
    for scalar, pattern, _ in BOUNDED_KINDS:
        if pattern.search(name):
            return scalar
    return None


def request_records(src):
    """The records that a request body holds: the bodies' records and every record, union or
    scalar they refer to, through composition too."""
    seen = set()
    todo = [op.body_record for op in src.ops if op.body_record]

    def refer(fields):
        for f in fields:
            if f['type'] == 'record':
                refer(f['fields'])
            todo.extend(re.findall(r'\w+', f['type']))

    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        if name in src.records:
            todo.extend(src.records[name]['parts'])
            refer(src.records[name]['fields'])
        elif name in src.unions:
            todo.extend(src.unions[name])
        elif name in src.scalars:
            todo.extend(re.findall(r'\w+', src.scalars[name][0]))
    return seen


def type_bounded_fields(src):
    """Gives every integer field named for a bounded kind, in a record that requests carry,
    the scalar of that kind, where the source defines the scalar. Records only answered keep
    plain integers: a report's total of many bounded figures, or a consumption of a meter with
    a multiplier, may exceed the bound of one figure."""
    def walk(fields):
        for f in fields:
            if f['type'] == 'record':
                walk(f['fields'])
                continue
            kind = bounded_kind(f['name'])
            if kind is None or kind not in src.scalars:
                continue
            m = re.match(r'^((?:list|map)<)?integer(>)?$', f['type'])
            if m and bool(m.group(1)) == bool(m.group(2)):
                f['type'] = f['type'].replace('integer', kind)
    requested = request_records(src)
    for name, rec in src.records.items():
        if name in requested:
            walk(rec['fields'])


def scalar_bound(src, typ):
    """(minimum, maximum) of a bounded scalar that `typ` (a list or map of it, too) refers to,
    or None."""
    m = re.match(r'^(?:list|map)<(\w+)>$', typ)
    name = m.group(1) if m else typ
    if name not in [k[0] for k in BOUNDED_KINDS] or name not in src.scalars:
        return None
    cons = src.scalars[name][1]
    if 'minimum' not in cons or 'maximum' not in cons:
        return None
    return name, int(cons['minimum']), int(cons['maximum'])


def load(api_dir, only=None):
    src = Source()
    src.areas = read_areas(api_dir)
    for area in src.areas:
        if only is None or area == only:
            parse_area(src, api_dir, area)
    if only is not None and only not in src.areas:
        raise SourceError('area %s is not listed in areas' % only)
    type_bounded_fields(src)
    check(src, full=only is None)
    return src


def check(src, full=True):
    ids = {}
    keys = set()
    for op in src.ops:
        w = op.where
        if not re.match(r'^[a-z][A-Za-z0-9]*$', op.op_id):
            fail(w, 'operationId %r is not lowerCamelCase' % op.op_id)
        if op.op_id in ids:
            fail(w, 'operationId %s already at %s' % (op.op_id, ids[op.op_id]))
        ids[op.op_id] = w
        key = (op.method, op.path)
        if key in keys:
            fail(w, '%s %s registered twice' % key)
        keys.add(key)
        for seg in op.path.split('/')[1:]:
            if not (re.match(r'^[a-z0-9-]+$', seg) or re.match(r'^\{\w+\}$', seg)):
                fail(w, 'path segment %r is neither literal nor one parameter' % seg)
        # The same rules as the policy reader of the server, so the build refuses what start-up would.
        if not 0 <= op.max_body <= MAX_BODY:
            fail(w, 'max-body out of range')
        if op.idempotency not in ('', 'domain'):
            fail(w, 'idempotency must be domain')
        if op.max_stream:
            if (op.max_stream > MAX_STREAM or op.max_stream < 0 or op.max_body
                    or op.body_kind != 'raw' or '{' in op.path):
                fail(w, 'max-stream needs a raw body on a fixed path, without max-body')
        if op.offline and op.security in ('public', 'pin', 'remote', 'instance'):
            fail(w, 'offline needs an authenticated operation')
        if op.body_kind != 'none' and op.method in ('GET', 'DELETE'):
            fail(w, 'a %s takes no body' % op.method)
        seen_header = False
        for where_in, name, kind, _ in op.params:
            # Binding order is the record's order: the query parameters, then the headers.
            if where_in == 'header':
                seen_header = True
            elif seen_header:
                fail(w, 'query parameter %s after a header' % name)
            m = re.match(r'^list<(\w+)>$', kind)
            if m:
                if where_in != 'query':
                    fail(w, 'a list parameter is a query parameter')
                kind = m.group(1)
            if kind not in PARAM_KINDS and kind not in src.enums and src.enums:
                fail(w, 'unknown kind %r of %s' % (kind, name))
            if m and kind in PARAM_KINDS:
                fail(w, 'a list parameter holds an enumeration')
            if where_in == 'header' and not re.match(r'^[A-Za-z0-9-]+$', name):
                fail(w, 'header name %r' % name)
        for name, kind in op.path_kinds.items():
            if src.enums and kind not in src.enums:
                fail(w, 'unknown enumeration %r of path parameter %s' % (kind, name))
    for name, (base, values) in src.enums.items():
        if not values:
            fail(name, 'an enumeration without values')
        if len(set(values)) != len(values):
            fail(name, 'an enumeration value twice')
        if base == 'integer' and not all(re.match(r'^-?\d+$', v) for v in values):
            fail(name, 'integer enumeration with a value that is no integer')
        if base == 'boolean' and not all(v in ('true', 'false') for v in values):
            fail(name, 'boolean enumeration with a value that is no boolean')
    if full:
        # Records may refer to records of other areas: checked only when every area is read.
        for name in src.records:
            for f in record_fields(src, name):
                check_field_type(src, name, f)
    if full:
        for name in src.docs:
            if not (name in src.records or name in src.scalars or name in src.enums
                    or name in src.unions):
                fail('doc %s' % name, 'names no schema')
    clash = (set(src.enums) & set(src.records)) | (set(src.enums) & set(src.scalars)) | (
        set(src.records) & set(src.scalars))
    if clash:
        fail('source', 'names defined twice: %s' % ', '.join(sorted(clash)))


# ---------------------------------------------------------------------------------------------
# YAML

def q(s):
    """A YAML double-quoted scalar."""
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


# Names that a YAML 1.1 reader takes for a boolean or null unless they are quoted.
YAML11_WORDS = {'yes', 'no', 'on', 'off', 'true', 'false', 'null', '~'}


def key(name):
    """A mapping key or list entry that every YAML reader takes as the text it is."""
    return q(name) if name.lower() in YAML11_WORDS else name


def ref(name):
    return '{$ref: %s}' % q('#/components/schemas/' + name)


def param_schema(kind):
    if kind == 'text':
        return '{type: string}'
    if kind == 'integer':
        return '{type: integer}'
    if kind == 'int64':
        return '{type: integer, format: int64}'
    m = re.match(r'^list<(\w+)>$', kind)
    if m:
        return '{type: array, items: %s}' % param_schema(m.group(1))
    if kind == 'boolean':
        return '{type: boolean}'
    if kind == 'instant':
        return '{type: string, format: date-time}'
    if kind == 'date':
        return '{type: string, format: date}'
    return ref(kind)


def field_schema(typ, out, indent):
    pad = ' ' * indent
    m = re.match(r'^(list|map)<(.+)>$', typ)
    if m:
        if m.group(1) == 'list':
            out.append(pad + 'type: array')
            out.append(pad + 'items:')
        else:
            out.append(pad + 'type: object')
            if m.group(2) == 'any':
                out.append(pad + 'additionalProperties: true')
                return
            out.append(pad + 'additionalProperties:')
        field_schema(m.group(2), out, indent + 2)
        return
    m = re.match(r'^enum\((.*)\)$', typ)
    if m:
        out.append(pad + 'type: string')
        out.append(pad + 'enum: [%s]' % ', '.join(q(v) for v in m.group(1).split(',')))
        return
    simple = {
        'text': ['type: string'], 'integer': ['type: integer', 'format: int64'],
        'boolean': ['type: boolean'], 'instant': ['type: string', 'format: date-time'],
        'date': ['type: string', 'format: date'], 'email': ['type: string', 'format: email'],
        'any': ['{}'],
    }
    if typ in simple:
        if typ == 'any':
            if out:
                out[-1] += ' {}'
            else:
                out.append('{}')  # an alternative of its own (a nullable free value)
            return
        out.extend(pad + s for s in simple[typ])
        return
    out.append(pad + '$ref: ' + q('#/components/schemas/' + typ))


def object_schema(fields, out, indent):
    pad = ' ' * indent
    out.append(pad + 'type: object')
    out.append(pad + 'additionalProperties: false')
    required = [f['name'] for f in fields if f['presence'] in ('always', 'null', 'readonly')]
    if required:
        out.append(pad + 'required: [%s]' % ', '.join(key(r) for r in required))
    if not fields:
        return
    out.append(pad + 'properties:')
    for f in sorted(fields, key=lambda f: f['name'].encode()):
        out.append(pad + '  %s:' % key(f['name']))
        inner = indent + 4
        if f['type'] == 'record' and f['presence'] in ('null', 'nullable'):
            sub = []
            object_schema(f['fields'], sub, 0)
            out.append(' ' * inner + 'oneOf:')
            out.append(' ' * inner + '  - ' + sub[0].strip())
            out.extend(' ' * (inner + 4) + s for s in sub[1:])
            out.append(' ' * inner + '  - {type: "null"}')
        elif f['type'] == 'record':
            object_schema(f['fields'], out, inner)
        elif f['presence'] in ('null', 'nullable') and f['type'] == 'any':
            out.append(' ' * inner + '{}')  # any value, null among them: no oneOf that null
                                            # would match twice
        elif f['presence'] in ('null', 'nullable'):
            out.append(' ' * inner + 'oneOf:')
            sub = []
            field_schema(f['type'], sub, 0)
            out.append(' ' * inner + '  - ' + sub[0].strip())
            out.extend(' ' * (inner + 4) + s for s in sub[1:])
            out.append(' ' * inner + '  - {type: "null"}')
        else:
            field_schema(f['type'], out, inner)
        if f['presence'] == 'readonly':
            out.append(' ' * inner + 'readOnly: true')
        elif f['presence'] == 'writeonly':
            out.append(' ' * inner + 'writeOnly: true')


def yaml_doc(src):
    out = ['# Generated by api/gen.py from the files under api/. Do not edit.',
           'openapi: 3.1.0',
           'info:',
           '  title: vorlo',
           '  version: 1.0.0',
           'paths:']
    anchored = set()
    by_path = {}
    order = []
    for op in src.ops:
        if op.path not in by_path:
            by_path[op.path] = []
            order.append(op.path)
        by_path[op.path].append(op)
    used = set()
    for path in order:
        ops = sorted(by_path[path], key=lambda o: o.method)
        out.append('  %s:' % q(path))
        pp = ops[0].path_params()
        if pp:
            out.append('    parameters:')
            for p in pp:
                out.append('      - {name: %s, in: path, required: true, schema: {type: string}}' % p)
        for op in ops:
            out.append('    %s:' % op.method.lower())
            out.append('      operationId: %s' % op.op_id)
            if op.section:
                out.append('      tags: [%s]' % q(op.section))
            sec = op.security
            if sec in ANCHORED and sec in anchored:
                out.append('      security: *%s' % sec)
            else:
                alts = SECURITY[sec]
                head = '      security:' + (' &%s' % sec if sec in ANCHORED else '')
                if not alts:
                    out.append(head + ' []')
                else:
                    out.append(head)
                    for alt in alts:
                        out.append('        - {%s}' % ', '.join('%s: []' % s for s in alt))
                if sec in ANCHORED:
                    anchored.add(sec)
            if op.params or op.path_kinds:
                out.append('      parameters:')
                for name, kind in op.path_kinds.items():
                    out.append('        - {name: %s, in: path, required: true, schema: %s}' % (
                        name, ref(kind)))
                for where_in, name, kind, required in op.params:
                    out.append('        - {name: %s, in: %s, required: %s, schema: %s}' % (
                        q(name), where_in, 'true' if required else 'false', param_schema(kind)))
            if op.body_kind != 'none':
                out.append('      requestBody:')
                out.append('        required: %s' % ('false' if op.body_optional else 'true'))
                out.append('        content:')
                for t in op.body_types:
                    if op.body_kind == 'json':
                        schema = ref(op.body_record) if op.body_record else '{type: object}'
                        if op.body_record:
                            used.add(op.body_record)
                    elif op.body_kind == 'form':
                        schema = '{type: object}'
                    else:
                        schema = '{type: string, contentMediaType: %s}' % q(t)
                    out.append('          %s: {schema: %s}' % (q(t), schema))
            out.append('      responses:')
            if op.answers:
                done = set()
                for status, record in op.answers:
                    if status in done:
                        continue
                    done.add(status)
                    if status in op.answer_types:
                        out.append("        '%s':" % status)
                        out.append('          description: OK')
                        out.append('          content:')
                        # A record answer at the same status is the JSON form of the file.
                        for s2, r2 in op.answers:
                            if s2 == status and r2:
                                used.add(r2)
                                out.append('            application/json: {schema: %s}' % ref(r2))
                        for t in op.answer_types[status]:
                            out.append('            %s: {schema: {type: string, '
                                       'contentMediaType: %s}}' % (q(t), q(t)))
                    elif record:
                        used.add(record)
                        out.append("        '%s': {description: OK, content: {application/json: "
                                   "{schema: %s}}}" % (status, ref(record)))
                    else:
                        out.append("        '%s': {description: OK}" % status)
            else:
                out.append("        '2XX': {description: Success}")
            out.append("        default: {description: Problem, content: {application/problem+json: "
                       "{schema: %s}}}" % ref('Problem'))
            if op.max_body:
                out.append('      x-vorlo-max-body-bytes: %d' % op.max_body)
            if op.max_stream:
                out.append('      x-vorlo-max-stream-bytes: %d' % op.max_stream)
            if op.offline:
                out.append('      x-vorlo-offline: true')
            if op.idempotency:
                out.append('      x-vorlo-idempotency: %s' % op.idempotency)
    out.append('components:')
    out.append('  securitySchemes:')
    schemes = [
        ('cookieAuth', '{type: apiKey, in: cookie, name: vorlo_session}'),
        ('apiKeyAuth', '{type: http, scheme: bearer}'),
        ('deviceAuth', '{type: http, scheme: bearer}'),
        ('csrfToken', '{type: apiKey, in: header, name: X-CSRF-Token}'),
        ('instanceToken', '{type: apiKey, in: header, name: Vorlo-Instance-Token}'),
        ('appPin', '{type: apiKey, in: header, name: Vorlo-App-Pin}'),
        ('remoteCookie', '{type: apiKey, in: cookie, name: vorlo_remote}'),
        ('sensorHmac', '{type: apiKey, in: header, name: Authorization}'),
        ('gatewayBearer', '{type: http, scheme: bearer}'),
    ]
    for name, body in schemes:
        out.append('    %s: %s' % (name, body))
    out.append('  schemas:')
    used.add('Problem')
    for name in src.enums:
        used.discard(name)
    defined = set(src.records) | set(src.unions) | set(src.enums) | set(src.scalars)
    names = sorted(defined | used, key=lambda s: s.encode())
    for name in names:
        out.append('    %s:' % name)
        if name in src.docs:
            out.append('      description: %s' % q(src.docs[name]))
        if name in src.enums:
            base, values = src.enums[name]
            out.append('      type: %s' % {'text': 'string'}.get(base, base))
            vals = values if base == 'integer' else [q(v) for v in values]
            if base == 'boolean':
                vals = values
            out.append('      enum: [%s]' % ', '.join(vals))
        elif name in src.scalars:
            typ, cons = src.scalars[name]
            field_schema(typ, out, 6)
            for k in ('minimum', 'maximum', 'min-length', 'max-length', 'min-items', 'max-items'):
                if k in cons:
                    key = {'min-length': 'minLength', 'max-length': 'maxLength',
                           'min-items': 'minItems', 'max-items': 'maxItems'}.get(k, k)
                    out.append('      %s: %s' % (key, cons[k]))
            if 'pattern' in cons:
                out.append('      pattern: %s' % q(cons['pattern']))
        elif name in src.unions:
            out.append('      oneOf:')
            for alt in src.unions[name]:
                sub = []
                field_schema(alt, sub, 0)
                out.append('        - {%s}' % ', '.join(s.strip() for s in sub))
        elif name in src.records:
            # A composed record is written flat, with the members of all its parts: an allOf of
            # closed parts would refuse every instance (each part refuses the others' members).
            object_schema(record_fields(src, name), out, 6)
        else:
            out.append('      type: object')
    return '\n'.join(out) + '\n'


# ---------------------------------------------------------------------------------------------
# C++

def cpp_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def area_function(area):
    return ''.join(p[:1].upper() + p[1:] for p in re.split(r'[_-]', area)) + 'Operations'


def field_name(param):
    """The C++ field of a parameter: its wire name in lower case, "-" as "_"."""
    name = param.lower().replace('-', '_')
    if not re.match(r'^[a-z_][a-z0-9_]*$', name):
        raise SourceError('parameter %r gives no field name' % param)
    return name + '_' if name in CPP_KEYWORDS else name


def value_type(kind):
    m = re.match(r'^list<(\w+)>$', kind)
    if m:
        return 'std::vector<%s>' % value_type(m.group(1))
    return {'text': 'std::string', 'date': 'std::string', 'integer': 'int64_t',
            'int64': 'int64_t', 'boolean': 'bool', 'instant': 'Instant'}.get(kind, kind)


PARAM_TYPE_CPP = {'text': 'kText', 'date': 'kText', 'integer': 'kInteger', 'int64': 'kInteger',
                  'boolean': 'kBoolean', 'instant': 'kInstant'}


def params_header_name(area):
    return 'http/api/params_%s.h' % area


def cpp_params_header(src, area):
    """The parameter records of one area's operations."""
    out = ['// Generated by api/gen.py from api/%s.api. Do not edit.' % area,
           '// The parameter records of the %s operations: one per operation with query or header' % area,
           '// parameters, the query parameters first, then the headers, each in binding order. A',
           '// required parameter is a plain field; an optional one is absent until the request gives it.',
           '#pragma once',
           '',
           '#include <cstdint>',
           '#include <optional>',
           '#include <string>',
           '#include <vector>',
           '',
           '#include "http/api/enums.h"',
           '#include "http/api/instant.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    for op in ordered_ops(src, area):
        if not op.params:
            continue
        out.append('struct %sParams {' % op.name)
        for where_in, name, kind, required in op.params:
            t = value_type(kind)
            if not binds_required(where_in, name, required):
                t = 'std::optional<%s>' % t
            out.append('  %s %s;  // %s %s' % (t, field_name(name), where_in, name))
        out.append('};')
        out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def binds_required(where_in, name, required):
    """Whether binding refuses a request without the parameter. A required If-Match is the
    handler's to check: it answers precondition_required (428), not a binding failure."""
    return required and not (where_in == 'header' and name.lower() == 'if-match')


def ordered_ops(src, area):
    """Registration order within the area: paths as written, methods alphabetically."""
    ops = [op for op in src.ops if op.area == area]
    by_path = {}
    order = []
    for op in ops:
        if op.path not in by_path:
            by_path[op.path] = []
            order.append(op.path)
        by_path[op.path].append(op)
    return [op for p in order for op in sorted(by_path[p], key=lambda o: o.method)]


def cpp_setter(op, i, j, param):
    where_in, name, kind, required = param
    required = binds_required(where_in, name, required)
    field = 'static_cast<%sParams*>(record)->%s' % (op.name, field_name(name))
    m = re.match(r'^list<(\w+)>$', kind)
    if m:
        body = ('auto& list = %s.emplace(); list.reserve(v.texts.size()); '
                'for (auto& t : v.texts) list.emplace_back(std::move(t));' % field)
        if required:
            body = body.replace('.emplace()', '')
    elif kind in ('text', 'date'):
        body = '%s = std::move(v.text);' % field
    elif kind in ('integer', 'int64'):
        body = '%s = v.integer;' % field
    elif kind == 'boolean':
        body = '%s = v.boolean;' % field
    elif kind == 'instant':
        body = '%s = v.instant;' % field
    else:
        body = '%s = %s(std::move(v.text));' % (field, kind)
    return 'void Set%d_%d(void* record, ParamValue& v) { %s }' % (i, j, body)


def cpp_area(src, area):
    has_params = any(op.params for op in src.ops if op.area == area)
    out = ['// Generated by api/gen.py from api/%s.api. Do not edit.' % area,
           '#include "http/api/operation.h"']
    if has_params:
        out.append('#include "%s"' % params_header_name(area))
    out += ['',
           'namespace vorlo::http::api {',
           'namespace {',
           '',
           'using namespace std::string_view_literals;',
           '']
    ordered = ordered_ops(src, area)
    for i, op in enumerate(ordered):
        pp = op.path_params()
        if pp:
            out.append('constexpr std::string_view kPath%d[] = {%s};' % (
                i, ', '.join(cpp_str(p) + 'sv' for p in pp)))
        if op.body_types:
            out.append('constexpr std::string_view kBody%d[] = {%s};' % (
                i, ', '.join(cpp_str(t) + 'sv' for t in op.body_types)))
        if op.params:
            for j, p in enumerate(op.params):
                out.append(cpp_setter(op, i, j, p))
            out.append('std::any Make%d() { return %sParams{}; }' % (i, op.name))
            out.append('void* Address%d(std::any& a) { return std::any_cast<%sParams>(&a); }' % (
                i, op.name))
            out.append('constexpr ParamsRecord kRecord%d{%s, Make%d, Address%d};' % (
                i, cpp_str(op.name + 'Params'), i, i))
            out.append('constexpr Parameter kParams%d[] = {' % i)
            for j, (where_in, name, kind, required) in enumerate(op.params):
                m = re.match(r'^list<(\w+)>$', kind)
                base = m.group(1) if m else kind
                out.append('    {%s, %s, %s, %s, ParamType::%s, %s, Set%d_%d},' % (
                    'ParameterIn::kQuery' if where_in == 'query' else 'ParameterIn::kHeader',
                    cpp_str(name), cpp_str(kind),
                    'true' if binds_required(where_in, name, required) else 'false',
                    PARAM_TYPE_CPP.get(base, 'kEnum'), 'true' if m else 'false', i, j))
            out.append('};')
    out.append('')
    if not ordered:
        # An area of enumerations and records only.
        out = [l for l in out if l not in ('namespace {', 'using namespace std::string_view_literals;')]
        while out[-1] == '':
            out.pop()
        out += ['', 'std::span<const Operation> %s() { return {}; }' % area_function(area), '',
                '}  // namespace vorlo::http::api']
        return '\n'.join(out) + '\n'
    out.append('constexpr Operation kOperations[] = {')
    for i, op in enumerate(ordered):
        status, record = (op.answers[0] if op.answers else ('0', ''))
        out.append('    {')
        out.append('        .operation_id = %s,' % cpp_str(op.op_id))
        out.append('        .name = %s,' % cpp_str(op.name))
        out.append('        .method = Method::k%s,' % op.method.capitalize())
        out.append('        .path = %s,' % cpp_str(op.path))
        if op.path_params():
            out.append('        .path_params = kPath%d,' % i)
        if op.params:
            out.append('        .params = kParams%d,' % i)
            out.append('        .params_record = &kRecord%d,' % i)
        out.append('        .security = Security::%s,' % SECURITY_CPP[op.security])
        out.append('        .body = BodyKind::k%s,' % op.body_kind.capitalize())
        if op.body_types:
            out.append('        .body_types = kBody%d,' % i)
        if op.body_record:
            out.append('        .body_record = %s,' % cpp_str(op.body_record))
        if op.body_optional:
            out.append('        .body_optional = true,')
        if status != '0':
            out.append('        .answer_status = %s,' % status)
        if record:
            out.append('        .answer_record = %s,' % cpp_str(record))
        if op.max_body:
            out.append('        .max_body_bytes = %d,' % op.max_body)
        if op.max_stream:
            out.append('        .max_stream_bytes = %dLL,' % op.max_stream)
        if op.offline:
            out.append('        .offline = true,')
        if op.idempotency == 'domain':
            out.append('        .domain_idempotency = true,')
        out.append('        .section = %s,' % cpp_str(op.section))
        out.append('    },')
    out.append('};')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append('std::span<const Operation> %s() { return kOperations; }' % area_function(area))
    out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def cpp_index(areas):
    out = ['// Generated by api/gen.py from api/areas. Do not edit.',
           '#include "http/api/operation.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    for a in areas:
        out.append('std::span<const Operation> %s();' % area_function(a))
    out.append('')
    out.append('std::span<const Area> Areas() {')
    out.append('  static const Area kAreas[] = {')
    for a in areas:
        out.append('      {%s, %s()},' % (cpp_str(a), area_function(a)))
    out.append('  };')
    out.append('  return kAreas;')
    out.append('}')
    out.append('')
    # The alternatives of each security requirement, so that the policies are built from these
    # tables at start-up instead of from the YAML description.
    out.append('namespace {')
    out.append('')
    out.append('using namespace std::string_view_literals;')
    out.append('')
    for sec, alts in SECURITY.items():
        for k, alt in enumerate(alts):
            out.append('constexpr std::string_view kSchemes%s%d[] = {%s};' % (
                SECURITY_CPP[sec][1:], k, ', '.join(cpp_str(a) + 'sv' for a in alt)))
        if alts:
            out.append('constexpr std::span<const std::string_view> kAlternatives%s[] = {%s};' % (
                SECURITY_CPP[sec][1:], ', '.join('kSchemes%s%d' % (SECURITY_CPP[sec][1:], k)
                                             for k in range(len(alts)))))
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append('std::span<const std::span<const std::string_view>> SecurityAlternatives(Security s) {')
    out.append('  switch (s) {')
    for sec, alts in SECURITY.items():
        if alts:
            out.append('    case Security::%s: return kAlternatives%s;' % (SECURITY_CPP[sec],
                                                                         SECURITY_CPP[sec][1:]))
        else:
            out.append('    case Security::%s: return {};' % SECURITY_CPP[sec])
    out.append('  }')
    out.append('  return {};')
    out.append('}')
    out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def constant_names(values):
    """One constant name per value: "k" and the value's alphanumeric pieces, each raised."""
    names = []
    for v in values:
        pieces = [p for p in re.split(r'[^A-Za-z0-9]+', v) if p]
        name = 'k' + ''.join(p[:1].upper() + p[1:] for p in pieces)
        if v.startswith('-'):
            name = 'kMinus' + name[1:]
        if name == 'k':
            name = 'kValue'
        while name in names:
            name += '_'
        names.append(name)
    return names


def cpp_enums_header(src):
    out = ['// Generated by api/gen.py from the enumerations under api/. Do not edit.',
           '// Every enumeration of the API as a type of its own: it keeps whatever value it was given',
           '// (binding and decoding never refuse one) and answers Valid() for the listed values. The',
           '// constants hold the values in the order of the description.',
           '#pragma once',
           '',
           '#include "http/api/enum_types.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    for name, (base, values) in src.enums.items():
        tmpl = {'text': 'TextEnum', 'integer': 'IntegerEnum', 'boolean': 'BooleanEnum'}[base]
        ctype = {'text': 'std::string_view', 'integer': 'int64_t', 'boolean': 'bool'}[base]
        out.append('struct %s : %s<%s> {' % (name, tmpl, name))
        out.append('  using %s::%s;' % (tmpl, tmpl))
        for const, v in zip(constant_names(values), values):
            lit = cpp_str(v) if base == 'text' else (v + 'LL' if base == 'integer' else v)
            if base == 'integer' and v == '-9223372036854775808':
                lit = '(-9223372036854775807LL - 1)'
            out.append('  static constexpr %s %s = %s;' % (ctype, const, lit))
        out.append('  static std::span<const %s> Values();' % ctype)
        out.append('};')
    out.append('')
    out.append('// How many enumeration types and values the API has.')
    out.append('inline constexpr int kEnumerationCount = %d;' % len(src.enums))
    out.append('inline constexpr int kEnumerationValueCount = %d;' % sum(
        len(v) for _, v in src.enums.values()))
    out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def cpp_enums_source(src):
    out = ['// Generated by api/gen.py from the enumerations under api/. Do not edit.',
           '#include "http/api/enums.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    for name, (base, values) in src.enums.items():
        ctype = {'text': 'std::string_view', 'integer': 'int64_t', 'boolean': 'bool'}[base]
        consts = constant_names(values)
        out.append('std::span<const %s> %s::Values() {' % (ctype, name))
        out.append('  static constexpr %s listed[] = {%s};' % (ctype, ', '.join(consts)))
        out.append('  return listed;')
        out.append('}')
    out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


# ---------------------------------------------------------------------------------------------
# Record codecs

CODEC_SCALARS = {'text': 'std::string', 'date': 'std::string', 'email': 'std::string',
                 'integer': 'int64_t', 'boolean': 'bool', 'instant': 'Time', 'any': 'RawJSON'}


def pascal(name):
    """A type name from a field name: the first letter of each part raised."""
    return ''.join(p[:1].upper() + p[1:] for p in re.split(r'[_\-. ]+', name) if p)


def record_fields(src, name, seen=()):
    """The fields of a record, its parts' first, one per name, in byte order of the names. A
    field is required when any part requires it."""
    if name in seen:
        fail(name, 'record composed of itself')
    rec = src.records[name]
    merged = {}
    for part in rec['parts']:
        if part not in src.records:
            fail(name, 'part %s is no record' % part)
        for f in record_fields(src, part, seen + (name,)):
            merged[f['name']] = merge_field(merged.get(f['name']), f)
    for f in rec['fields']:
        merged[f['name']] = merge_field(merged.get(f['name']), f)
    return sorted(merged.values(), key=lambda f: f['name'].encode())


def merge_field(old, new):
    if old is None or old['presence'] not in ('always', 'null'):
        return new
    if new['presence'] in ('always', 'null'):
        return new
    return dict(new, presence=old['presence'])


def check_field_type(src, owner, f):
    typ = f['type']
    if typ == 'record':
        for g in f['fields']:
            check_field_type(src, owner, g)
        return
    if not re.match(r'^[a-z][a-z0-9_]*$', f['name']):
        fail(owner, 'field name %r is not snake_case' % f['name'])
    base_type(src, typ, owner)


def base_type(src, typ, owner):
    m = re.match(r'^(list|map)<(.+)>$', typ)
    if m:
        return base_type(src, m.group(2), owner)
    if typ in CODEC_SCALARS or re.match(r'^enum\([^()]+\)$', typ):
        return typ
    if typ in src.scalars:
        return base_type(src, src.scalars[typ][0], owner)
    if typ in src.enums or typ in src.records or typ in src.unions:
        return typ
    fail(owner, 'unknown type %r' % typ)


def cpp_field_type(src, typ, nested_name):
    m = re.match(r'^(list|map)<(.+)>$', typ)
    if m:
        if m.group(1) == 'map':
            if m.group(2) == 'any':
                return 'RawJSON'  # a free object, kept as its encoded text
            return 'std::map<std::string, %s>' % cpp_field_type(src, m.group(2), nested_name)
        return 'std::vector<%s>' % cpp_field_type(src, m.group(2), nested_name)
    if typ == 'record':
        return nested_name
    if typ.startswith('enum('):
        return 'std::string'  # an inline enumeration: its text, unchecked like every enumeration
    if typ in CODEC_SCALARS:
        return CODEC_SCALARS[typ]
    if typ in src.scalars:
        return cpp_field_type(src, src.scalars[typ][0], nested_name)
    if typ in src.unions:
        return 'RawJSON'
    return typ


def cpp_member(name):
    return name + '_' if name in CPP_KEYWORDS else name


def codec_structs(src):
    """Every record and nested record as (name, fields, area), ordered so that a record comes
    after the records it holds."""
    structs = {}

    def add(name, fields, area):
        structs[name] = (fields, area)
        for f in fields:
            if f['type'] == 'record':
                add(name + pascal(f['name']), sorted(f['fields'], key=lambda g: g['name'].encode()),
                    area)

    for name in src.records:
        add(name, record_fields(src, name), src.records[name]['area'])

    def deps(name):
        out = []
        for f in structs[name][0]:
            for word in re.findall(r'\w+', f['type']):
                if word in structs:
                    out.append(word)
            if f['type'] == 'record':
                out.append(name + pascal(f['name']))
        return out

    order, state = [], {}

    def visit(name):
        if state.get(name) == 'done':
            return
        if state.get(name) == 'open':
            fail(name, 'a record that holds itself')
        state[name] = 'open'
        for d in sorted(set(deps(name)), key=lambda s: s.encode()):
            visit(d)
        state[name] = 'done'
        order.append(name)

    for name in sorted(structs, key=lambda s: s.encode()):
        visit(name)
    return [(n, structs[n][0], structs[n][1]) for n in order]


def cpp_records_header(src):
    out = ['// Generated by api/gen.py from the records under api/. Do not edit.',
           '// Every record of the API as a plain struct, its fields in byte order of their JSON names.',
           '// A field that is always present holds a plain value; one that may be null or left out',
           '// is optional (null: written as null when empty; otherwise: left out when empty). Decode',
           '// fills a record from a parsed JSON value strictly (see codec.h); Encode writes it;',
           '// MemberNames gives the JSON names Decode matches members against.',
           '#pragma once',
           '',
           '#include <cstdint>',
           '#include <map>',
           '#include <optional>',
           '#include <span>',
           '#include <string>',
           '#include <string_view>',
           '#include <vector>',
           '',
           '#include <nlohmann/json_fwd.hpp>',
           '',
           '#include "base/json.h"',
           '#include "base/time.h"',
           '#include "http/api/codec.h"',
           '#include "http/api/enums.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    structs = codec_structs(src)
    for name, fields, _ in structs:
        out.append('struct %s {' % name)
        for f in fields:
            t = cpp_field_type(src, f['type'], name + pascal(f['name']))
            if f['presence'] != 'always':
                t = 'std::optional<%s>' % t
            out.append('  %s %s{};' % (t, cpp_member(f['name'])))
        out.append('};')
        out.append('void Decode(const nlohmann::ordered_json& value, %s& out);' % name)
        out.append('void Encode(json::Writer& w, const %s& record);' % name)
        out.append('std::span<const std::string_view> MemberNames(const %s& record);' % name)
        out.append('')
    out.append('// The bounds of the API\'s money amounts and quantities: every field of one of these')
    out.append('// kinds refuses, when decoded, a value outside its bound (codec::Bounded).')
    for scalar, _, what in BOUNDED_KINDS:
        b = scalar_bound(src, scalar)
        if b:
            out.append('inline constexpr IntegerBound k%sBound{%dLL, %dLL, %s};' % (
                scalar, b[1], b[2], cpp_str(what)))
    out.append('')
    out.append('// How many records (nested ones included) the API has.')
    out.append('inline constexpr int kRecordCount = %d;' % len(structs))
    out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def cpp_records_source(src, area):
    out = ['// Generated by api/gen.py from the records of api/%s.api. Do not edit.' % area,
           '#include "http/api/codec_impl.h"',
           '#include "http/api/records.h"',
           '',
           'namespace vorlo::http::api {',
           '']
    for name, fields, rec_area in codec_structs(src):
        if rec_area != area:
            continue
        names = ', '.join(cpp_str(f['name']) for f in fields)
        # Decode names the array itself: a call of MemberNames would have the compiler weigh
        # every record's overload, twice per record.
        table = 'k%sNames' % name
        if fields:
            out.append('namespace {')
            out.append('constexpr std::string_view %s[] = {%s};' % (table, names))
            out.append('}  // namespace')
        out.append('std::span<const std::string_view> MemberNames(const %s&) {' % name)
        out.append('  return %s;' % (table if fields else '{}'))
        out.append('}')
        out.append('')
        out.append('void Decode(const nlohmann::ordered_json& value, %s& out) {' % name)
        if fields:
            required = [i for i, f in enumerate(fields) if f['presence'] in ('always', 'null')]
            if required:
                out.append('  static constexpr size_t kRequired[] = {%s};' % ', '.join(
                    str(i) for i in required))
                out.append('  bool sent[%d] = {};' % len(fields))
            out.append('  codec::DecodeObject(value, %s, [&](size_t i, const nlohmann::ordered_json& v) {' % table)
            out.append('    switch (i) {')
            for i, f in enumerate(fields):
                member = 'out.' + cpp_member(f['name'])
                bound = scalar_bound(src, f['type'])
                call = ('codec::Bounded(v, %s, k%sBound)' % (member, bound[0]) if bound
                        else 'codec::Field(v, %s)' % member)
                mark = ''
                if f['presence'] == 'always':
                    mark = 'sent[%d] = !v.is_null(); ' % i  # null gives an always member no value
                elif f['presence'] == 'null':
                    mark = 'sent[%d] = true; ' % i
                out.append('      case %d: %s%s; break;' % (i, mark, call))
            out.append('    }')
            out.append('  });')
            if required:
                out.append('  codec::RequireMembers(value, %s, sent, kRequired);' % table)
        else:
            out.append('  codec::DecodeObject(value, {}, [](size_t, const nlohmann::ordered_json&) {});')
            out.append('  (void)out;')
        out.append('}')
        out.append('')
        out.append('void Encode(json::Writer& w, const %s& record) {' % name)
        out.append('  w.BeginObject();')
        for f in fields:
            member = 'record.' + cpp_member(f['name'])
            fn = {'always': 'Put', 'null': 'PutNullable'}.get(f['presence'], 'PutOptional')
            out.append('  codec::%s(w, %s, %s);' % (fn, cpp_str(f['name']), member))
        out.append('  w.EndObject();')
        out.append('}')
        out.append('')
    out.append('}  // namespace vorlo::http::api')
    return '\n'.join(out) + '\n'


def cpp_params_index(areas):
    out = ['// Generated by api/gen.py from api/areas. Do not edit.',
           '// The parameter records of every area, and how many there are.',
           '#pragma once',
           '']
    for a in areas:
        out.append('#include "%s"' % params_header_name(a))
    out.append('')
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            # Left alone, so that the build's restat sees no change and recompiles nothing.
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('what', choices=('yaml', 'area', 'index', 'enums', 'records', 'check'))
    ap.add_argument('--dir')
    ap.add_argument('--header')
    ap.add_argument('--source')
    ap.add_argument('--api', required=True)
    ap.add_argument('--area')
    ap.add_argument('--out')
    args = ap.parse_args()
    try:
        if args.what == 'yaml':
            write_if_changed(args.out, yaml_doc(load(args.api)))
        elif args.what == 'area':
            src = load(args.api, only=args.area)
            write_if_changed(args.out, cpp_area(src, args.area))
            if args.header:
                write_if_changed(args.header, cpp_params_header(src, args.area))
        elif args.what == 'index':
            write_if_changed(args.out, cpp_index(read_areas(args.api)))
            if args.header:
                write_if_changed(args.header, cpp_params_index(read_areas(args.api)))
        elif args.what == 'enums':
            src = load(args.api)
            write_if_changed(args.header, cpp_enums_header(src))
            write_if_changed(args.source, cpp_enums_source(src))
        elif args.what == 'records':
            # The header of every record, and one source of codecs per area.
            src = load(args.api)
            write_if_changed(args.header, cpp_records_header(src))
            for area in src.areas:
                write_if_changed(os.path.join(args.dir, 'records_%s.cpp' % area),
                                 cpp_records_source(src, area))
        else:
            src = load(args.api)
            print('%d operations on %d paths' % (len(src.ops), len({o.path for o in src.ops})))
    except SourceError as e:
        print('gen.py: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
