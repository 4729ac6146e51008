#!/usr/bin/env python3
"""Checks answers that the server gave against the API description.

    check_answers.py <openapi.yaml> <answers.jsonl>

Each line of the answers file is one answer: {"method", "path", "status", "content_type", "size",
"body"}: the path without its query, the body's size, and the body itself when it is JSON. The answer is matched to its operation by method and path
template, then:
- a status the operation describes with a JSON schema: the body must be JSON valid against it
  (JSON Schema 2020-12, as OpenAPI 3.1 writes it);
- a status it describes as a file: the answer's media type must be one of those listed;
- a status it describes without content: the body must be empty;
- any other status of 400 or more: the body must be a problem (the operation's default answer);
- any other status below 400: only operations that still answer "2XX" (not written yet) may give it.
Prints one line per fault and exits with 1 when there is any; 0 otherwise. Identical answers are
checked once.
"""
import hashlib
import json
import os
import re
import sys
import tempfile

import jsonschema
import yaml


def validator_for(doc, schema):
    """A 2020-12 validator of `schema`, resolving "#/components/..." against the document."""
    resolver = jsonschema.RefResolver(base_uri='', referrer=doc)
    return jsonschema.Draft202012Validator(schema, resolver=resolver,
                                           format_checker=jsonschema.FormatChecker())


def schema_faults(doc, schema, instance):
    """The messages of every way `instance` fails `schema`, each with where it failed."""
    out = []
    for err in sorted(validator_for(doc, schema).iter_errors(instance), key=lambda e: list(e.path)):
        where = '/'.join(str(p) for p in err.path) or '(top)'
        out.append('%s: %s' % (where, err.message))
    return out


class Routes:
    """The operations of a description, found by method and concrete path."""

    def __init__(self, doc):
        self.templates = []
        for path, item in doc.get('paths', {}).items():
            pattern = '^' + re.sub(r'\\\{[^}]*\\\}', '[^/]+', re.escape(path)) + '$'
            literal = len(re.sub(r'\{[^}]*\}', '', path))
            self.templates.append((literal, re.compile(pattern), path, item))
        # The most literal template wins: /maps/current before /maps/{mapId}.
        self.templates.sort(key=lambda t: -t[0])

    def find(self, path):
        for _, pattern, template, item in self.templates:
            if pattern.match(path):
                return template, item
        return None, None


def media_type(content_type):
    return (content_type or '').split(';')[0].strip().lower()


def check_answer(doc, routes, a):
    """The faults of one answer (an empty list when it is as described)."""
    template, item = routes.find(a['path'])
    if item is None:
        return ['no operation has the path %s' % a['path']]
    op = item.get(a['method'].lower())
    status = int(a['status'])
    if op is None:
        return [] if status in (404, 405) else ['%s has no operation %s' % (template, a['method'])]
    responses = op.get('responses', {})
    described = responses.get(str(status))
    body = a.get('body', '')
    if described is None:
        if status >= 400:
            described = responses.get('default')
        elif '2XX' in responses and 200 <= status < 300:
            return []
        elif status == 304:
            return []
        else:
            return ['status %d is not described' % status]
    content = described.get('content')
    if not content:
        size = a.get('size', len(body))
        return [] if size == 0 else ['status %d is described without a body, got %d bytes' %
                                     (status, size)]
    got = media_type(a.get('content_type'))
    if got not in content:
        return ['media type %r where the description has %s' % (got, ', '.join(sorted(content)))]
    schema = content[got].get('schema', {})
    if 'contentMediaType' in schema:
        return []
    try:
        instance = json.loads(body)
    except ValueError as e:
        return ['the body is no JSON (%s)' % e]
    return schema_faults(doc, schema, instance)


def load_description(path):
    """The description at `path`, read once per content: parsing the YAML takes seconds and every
    test program checks its answers against the same text, so the parsed form is kept as JSON in
    a directory of this user's, named by the text's SHA-256."""
    with open(path, 'rb') as f:
        text = f.read()
    cache_dir = os.path.join(tempfile.gettempdir(), 'vorlo-api-description-%d' % os.getuid())
    cached = os.path.join(cache_dir, hashlib.sha256(text).hexdigest() + '.json')
    try:
        with open(cached, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        pass
    doc = yaml.load(text, Loader=getattr(yaml, 'CSafeLoader', yaml.SafeLoader))
    try:
        os.makedirs(cache_dir, mode=0o700, exist_ok=True)
        st = os.stat(cache_dir)
        if st.st_uid == os.getuid() and st.st_mode & 0o077 == 0:
            fd, tmp = tempfile.mkstemp(dir=cache_dir, suffix='.tmp')
            with os.fdopen(fd, 'w', encoding='utf-8') as f:
                json.dump(doc, f)
            os.replace(tmp, cached)
            # Descriptions of other trees and commits: those a day old go.
            for name in os.listdir(cache_dir):
                other = os.path.join(cache_dir, name)
                if other != cached and os.stat(other).st_mtime < st.st_mtime - 86400:
                    os.unlink(other)
    except (OSError, TypeError, ValueError):
        pass
    return doc


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    doc = load_description(argv[1])
    routes = Routes(doc)
    seen = set()
    faults = 0
    with open(argv[2], encoding='utf-8') as f:
        for line in f:
            if not line.strip() or line in seen:
                continue
            seen.add(line)
            a = json.loads(line)
            for fault in check_answer(doc, routes, a):
                faults += 1
                body = a.get('body', '')
                print('%s %s -> %s: %s\n    body: %s' % (
                    a['method'], a['path'], a['status'], fault,
                    body if len(body) <= 600 else body[:600] + '…'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
