#!/usr/bin/env python3
"""Tests of the API source reader and generator (run by ctest)."""
import os
import subprocess
import sys
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import gen  # noqa: E402

GOOD = '''prefix /api/admin/v1/marinas/{marinaId}
section Things

path /things
  POST createThing write max-body=8388608 offline
    header Idempotency-Key text
    body json ThingInput
    answer 201 Thing
  GET listThings read
    query limit integer
    query status ThingStatus

path
  GET getMarinaThing read

enum ThingStatus text
  open
  closed

record Thing
  id text always
  note text null
  tags list<text> optional
  run record optional
    stopped_by enum(user,limit) always

record ThingInput
  note text optional
'''


def source(tmp, text, areas=('a',)):
    with open(os.path.join(tmp, 'areas'), 'w') as f:
        f.write('\n'.join(areas) + '\n')
    with open(os.path.join(tmp, 'a.api'), 'w') as f:
        f.write(text)


class GenTest(unittest.TestCase):
    def test_good_source_and_determinism(self):
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, GOOD)
            src = gen.load(tmp)
            self.assertEqual([o.op_id for o in src.ops], ['createThing', 'listThings', 'getMarinaThing'])
            self.assertEqual(src.ops[2].path, '/api/admin/v1/marinas/{marinaId}')
            first = gen.yaml_doc(src)
            self.assertEqual(first, gen.yaml_doc(gen.load(tmp)))
            # Methods of one path are written alphabetically whatever the source order.
            self.assertLess(first.index('operationId: listThings'), first.index('operationId: createThing'))
            self.assertIn('security: &write', first)
            self.assertIn('x-vorlo-offline: true', first)
            self.assertIn('enum: ["open", "closed"]', first)
            self.assertIn("required: [id, note]", first)
            cpp = gen.cpp_area(src, 'a')
            self.assertIn('.max_body_bytes = 8388608,', cpp)
            self.assertLess(cpp.index('"listThings"'), cpp.index('"createThing"'))

    def test_parameters_records_and_enumerations(self):
        text = GOOD + '''
path /things/{thingId}
  GET getThing read
    path thingId ThingStatus
    query origin list<ThingStatus>
    query new boolean required
    header Vorlo-Offline-Queued-At instant

enum Odd text
  pre-restore
  pre.restore
  N2.1

scalar Short text max-length=4 pattern=^[a-z]+$
'''
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, text)
            src = gen.load(tmp)
            yaml = gen.yaml_doc(src)
            self.assertIn('{name: thingId, in: path, required: true, schema: {$ref: '
                          '"#/components/schemas/ThingStatus"}}', yaml)
            self.assertIn('schema: {type: array, items: {$ref: "#/components/schemas/ThingStatus"}}', yaml)
            self.assertIn('{name: "limit", in: query, required: false, schema: {type: integer}}', yaml)
            self.assertIn('    Short:\n      type: string\n      maxLength: 4\n      pattern: "^[a-z]+$"',
                          yaml)
            header = gen.cpp_params_header(src, 'a')
            self.assertIn('struct GetThingParams {\n  std::optional<std::vector<ThingStatus>> origin;', header)
            # A keyword gets a trailing underscore; a required parameter is a plain field.
            self.assertIn('  bool new_;  // query new', header)
            self.assertIn('std::optional<Instant> vorlo_offline_queued_at;', header)
            self.assertNotIn('GetMarinaThingParams', header)
            enums = gen.cpp_enums_header(src)
            self.assertIn('static constexpr std::string_view kPreRestore = "pre-restore";', enums)
            self.assertIn('static constexpr std::string_view kPreRestore_ = "pre.restore";', enums)
            self.assertIn('static constexpr std::string_view kN21 = "N2.1";', enums)
            cpp = gen.cpp_area(src, 'a')
            self.assertIn('ParamType::kEnum, true, Set', cpp)
            self.assertIn('.params_record = &kRecord', cpp)

    def test_names_a_yaml_reader_would_turn_into_booleans(self):
        text = GOOD + '''
record Event
  on date always
  off text optional
  y integer always
'''
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, text)
            doc = yaml.safe_load(gen.yaml_doc(gen.load(tmp)))
            event = doc['components']['schemas']['Event']
            self.assertEqual(sorted(event['properties']), ['off', 'on', 'y'])
            self.assertEqual(event['required'], ['on', 'y'])

    def test_refusals(self):
        cases = [
            ('path /x\n  GET getX secret\n', 'unknown security class'),
            ('path /x\n  GET getX read\npath /y\n  GET getX read\n', 'operationId getX already'),
            ('path /x\n  GET getX read\n  GET getY read\n', 'registered twice'),
            ('path /x\n  POST postX write max-body=16777217\n', 'max-body out of range'),
            ('path /x\n  POST postX write idempotency=always\n', 'idempotency must be domain'),
            ('path /x/{id}\n  POST postX write max-stream=10\n    body raw application/gzip\n',
             'max-stream needs'),
            ('path /x\n  POST postX write max-stream=10\n    body json X\n', 'max-stream needs'),
            ('path /x\n  POST postX public offline\n', 'offline needs'),
            ('path /x\n  GET getX read\n    body json X\n', 'takes no body'),
            ('path /X_y\n  GET getX read\n', 'neither literal'),
            ('path /x\n  GET GetX read\n', 'lowerCamelCase'),
            ('path /x\n  GET getX read frozen\n', 'unknown extension'),
            ('path /x\n  GET getX read\n    query q colour\nenum Z text\n  a\n', 'unknown kind'),
            ('path /x\n  POST postX write\n    body raw\n', 'names its content types'),
            ('record R\n  a text sometimes\n', 'unknown presence'),
            ('path /x\n  GET getX read\n    header H text\n    query q text\n', 'after a header'),
            ('path /x\n  GET getX read\n    query q text\n    query q integer\n', 'given twice'),
            ('path /x\n  GET getX read\n    header H list<E>\nenum E text\n  a\n', 'query parameter'),
            ('path /x\n  GET getX read\n    query q list<text>\nenum E text\n  a\n', 'holds an enumeration'),
            ('path /x\n  GET getX read\n    path id E\n', 'parameter of the template'),
            ('enum E integer\n  1\n  x\n', 'no integer'),
            ('enum E text\n  a\n  a\n', 'value twice'),
            ('scalar S text colour=red\n', 'unknown constraint'),
            ('path /x\n  GET getX read\n    answer 200 raw\n', 'answer <status> raw'),
        ]
        for text, want in cases:
            with self.subTest(want=want), tempfile.TemporaryDirectory() as tmp:
                source(tmp, text)
                with self.assertRaises(gen.SourceError) as ctx:
                    gen.load(tmp)
                self.assertIn(want, str(ctx.exception))

    def test_raw_answer(self):
        text = ('path /files/{fileId}\n  GET getFile read\n'
                '    answer 200 raw application/pdf image/png\n')
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, text)
            src = gen.load(tmp)
            doc = gen.yaml_doc(src)
            self.assertIn('"application/pdf": {schema: {type: string, '
                          'contentMediaType: "application/pdf"}}', doc)
            self.assertIn('"image/png": {schema: {type: string, '
                          'contentMediaType: "image/png"}}', doc)
            self.assertNotIn('application/json', doc.split('operationId: getFile')[1]
                             .split('default:')[0])
            cpp = gen.cpp_area(src, 'a')
            self.assertIn('.answer_status = 200,', cpp)
            self.assertNotIn('.answer_record', cpp)

    def test_project_source_is_consistent(self):
        src = gen.load(HERE)
        self.assertEqual(len(src.ops), 769)
        self.assertEqual(len({o.path for o in src.ops}), 602)
        self.assertEqual(sum(1 for o in src.ops if o.params), 532)
        self.assertEqual(sum(len(o.params) for o in src.ops), 1240)
        self.assertEqual(len(src.enums), 517)

    def test_record_codecs(self):
        text = GOOD + '''
record Base
  id text always
  kind ThingStatus optional

record Full = Base + Thing
  zeta map<integer> null
  alpha list<Base> always
  diff any null
  later record null
    at instant always
  public boolean readonly
  secret text writeonly
'''
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, text)
            src = gen.load(tmp)
            header = gen.cpp_records_header(src)
            # Fields in byte order of their names, composed records flattened, nested records
            # named after their path, and a record after the records it holds.
            self.assertIn('struct Full {\n  std::vector<Base> alpha{};\n'
                          '  std::optional<RawJSON> diff{};\n  std::string id{};\n'
                          '  std::optional<ThingStatus> kind{};\n'
                          '  std::optional<FullLater> later{};\n'
                          '  std::optional<std::string> note{};\n'
                          '  std::optional<bool> public_{};\n'
                          '  std::optional<FullRun> run{};\n'
                          '  std::optional<std::string> secret{};\n', header)
            self.assertIn('std::optional<std::map<std::string, int64_t>> zeta{};', header)
            self.assertIn('struct ThingRun {\n  std::string stopped_by{};', header)
            self.assertIn('std::span<const std::string_view> MemberNames(const Full& record);',
                          header)
            self.assertLess(header.index('struct ThingRun {'), header.index('struct Thing {'))
            self.assertLess(header.index('struct Base {'), header.index('struct Full {'))
            cpp = gen.cpp_records_source(src, 'a')
            self.assertIn('codec::Put(w, "alpha", record.alpha);', cpp)
            self.assertIn('codec::PutNullable(w, "diff", record.diff);', cpp)
            self.assertIn('codec::PutOptional(w, "public", record.public_);', cpp)
            self.assertIn('codec::PutOptional(w, "secret", record.secret);', cpp)
            self.assertIn('"alpha", "diff", "id", "kind", "later", "note", "public", "run", "secret", '
                          '"tags", "zeta"', cpp)
            yaml = gen.yaml_doc(src)
            self.assertIn('      required: [id]\n', yaml)
            self.assertIn('readOnly: true', yaml)
            self.assertIn('secret:\n          type: string\n          writeOnly: true\n', yaml)
            # A composed record is one closed schema with the members of all its parts: a strict
            # validator accepts exactly those.
            try:
                import yaml as pyyaml
                import check_answers
            except ImportError:
                self.skipTest('PyYAML or jsonschema missing: schemas not validated')
            doc = pyyaml.safe_load(yaml)
            full = {'$ref': '#/components/schemas/Full'}
            good = {'id': 'f1', 'kind': 'open', 'note': None, 'alpha': [{'id': 'b'}], 'diff': None,
                    'public': True, 'zeta': {'n': 1}, 'run': {'stopped_by': 'user'},
                    'later': None}
            self.assertEqual(check_answers.schema_faults(doc, full, good), [])
            # A nested record that may be null is either null or exactly its members.
            later = dict(good, later={'at': '2026-06-01T10:00:00Z'})
            self.assertEqual(check_answers.schema_faults(doc, full, later), [])
            for bad in [dict(good, extra=1), {k: v for k, v in good.items() if k != 'id'},
                        dict(good, run={'stopped_by': 'user', 'other': 1}),
                        dict(good, later={'at': '2026-06-01T10:00:00Z', 'other': 1}),
                        {k: v for k, v in good.items() if k != 'later'}]:
                with self.subTest(bad=bad):
                    self.assertNotEqual(check_answers.schema_faults(doc, full, bad), [])
        refusals = [
            ('record R\n  a Colour always\n', 'unknown type'),
            ('record R = S\n  a text always\n', 'part S is no record'),
            ('record R\n  a R always\n', 'holds itself'),
            ('record R\n  aB text always\n', 'snake_case'),
        ]
        for text, want in refusals:
            with self.subTest(want=want), tempfile.TemporaryDirectory() as tmp:
                source(tmp, text)
                with self.assertRaises(gen.SourceError) as ctx:
                    src = gen.load(tmp)
                    gen.cpp_records_header(src)
                self.assertIn(want, str(ctx.exception))

    def test_bounds_requirements_docs_and_if_match(self):
        text = '''prefix /x
path /things/{thingId}
  PATCH updateThing write
    header If-Match text required
    header Idempotency-Key text required
    body json Line
    answer 200 Line

scalar Cents integer minimum=-100 maximum=100
scalar QtyMilli integer minimum=-10 maximum=10
doc Cents Money in cents.

record Line
  unit_cents integer always
  qty_milli integer optional
  prices_cents list<integer> optional
  area_m2_nights_milli integer always
  note text null
  label text optional
  spare record optional
    fee_cents integer always
'''
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, text)
            src = gen.load(tmp)
            doc = yaml.safe_load(gen.yaml_doc(src))
            schemas = doc['components']['schemas']
            # Amounts and quantities refer to their bounded scalar; aggregates keep integer.
            props = schemas['Line']['properties']
            self.assertEqual(props['unit_cents'], {'$ref': '#/components/schemas/Cents'})
            self.assertEqual(props['qty_milli'], {'$ref': '#/components/schemas/QtyMilli'})
            self.assertEqual(props['prices_cents']['items'], {'$ref': '#/components/schemas/Cents'})
            self.assertEqual(props['area_m2_nights_milli']['type'], 'integer')
            self.assertEqual(props['spare']['properties']['fee_cents'],
                             {'$ref': '#/components/schemas/Cents'})
            self.assertEqual(schemas['Cents']['maximum'], 100)
            self.assertEqual(schemas['Cents']['description'], 'Money in cents.')
            # A required If-Match is required in the description but not refused by binding.
            params = {p['name']: p['required']
                      for p in doc['paths']['/x/things/{thingId}']['patch']['parameters']}
            self.assertEqual(params, {'If-Match': True, 'Idempotency-Key': True})
            cpp = gen.cpp_area(src, 'a')
            self.assertIn('{ParameterIn::kHeader, "If-Match", "text", false,', cpp)
            self.assertIn('{ParameterIn::kHeader, "Idempotency-Key", "text", true,', cpp)
            header = gen.cpp_params_header(src, 'a')
            self.assertIn('std::optional<std::string> if_match;', header)
            self.assertIn('inline constexpr IntegerBound kCentsBound{-100LL, 100LL, '
                          '"an amount in cents"};', gen.cpp_records_header(src))
            rec = gen.cpp_records_source(src, 'a')
            # Members in byte order: area_m2_nights_milli, label, note, prices_cents,
            # qty_milli, spare, unit_cents.
            self.assertIn('static constexpr size_t kRequired[] = {0, 2, 6};', rec)
            self.assertIn('case 6: sent[6] = !v.is_null(); '
                          'codec::Bounded(v, out.unit_cents, kCentsBound); break;', rec)
            self.assertIn('case 2: sent[2] = true; codec::Field(v, out.note); break;', rec)
            self.assertIn('case 3: codec::Bounded(v, out.prices_cents, kCentsBound); break;', rec)
            self.assertIn('case 0: sent[0] = !v.is_null(); codec::Field(v, '
                          'out.area_m2_nights_milli); break;', rec)
            self.assertIn('codec::RequireMembers(value, kLineNames, sent, kRequired);', rec)
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, 'doc Nothing Not a schema.\n')
            with self.assertRaises(gen.SourceError) as ctx:
                gen.load(tmp)
            self.assertIn('names no schema', str(ctx.exception))

    def test_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as tmp:
            source(tmp, GOOD)
            out = os.path.join(tmp, 'out', 'a.cpp')
            args = [sys.executable, os.path.join(HERE, 'gen.py'), 'area', '--api', tmp,
                    '--area', 'a', '--out', out]
            subprocess.run(args, check=True)
            with open(out) as f:
                first = f.read()
            os.utime(out, (1, 1))
            subprocess.run(args, check=True)
            with open(out) as f:
                self.assertEqual(f.read(), first)


if __name__ == '__main__':
    unittest.main()
