#!/usr/bin/env python3
"""One-off seeding of the API source files (api/*.api) from the route and handler texts.

Run once: python3 scripts/seed_api_source.py <text directory> <api directory>. From then on the
files under api/ are edited by hand and this script is not run again.
"""
import collections
import os
import re
import sys

ADMIN_MARINA = '/api/admin/v1/marinas/{marinaId}'

# Area files in registration order; each names the route sections it takes.
AREAS = [
    ('probes', 'Process health'),
    ('account', 'Admin API outside a marina'),
    ('marina', None),      # first marina-scoped route list
    ('harbour', None),
    ('operations', None),
    ('yard', None),
    ('device', 'Device API'),
    ('desktop', 'Desktop API'),
    ('bridge', 'Bridge API'),
    ('ingest', 'Sensor ingest'),
    ('webhooks', 'Incoming webhooks'),
    ('public', 'Public API'),
]
MARINA_PARTS = {'64.202': 'marina', '64.203': 'harbour', '64.204': 'operations', '64.205': 'yard'}

EXT_MAX_BODY = {
    262144: 'paymentWebhook receiveChannelWebhook ingestSensorReadings',
    1048576: 'saveAreaLayout signatureWebhook',
    2097152: 'createTemplateVersion previewTemplate',
    4194304: 'importBerthsCsv savePriceList validatePriceList',
    8388608: 'importMap saveMap validateMap generateMapElements uploadPresencePhoto '
             'replaceMillesimalEntries setBudgetActuals createImport createInvoiceReconciliation '
             'importOpeningBalances uploadMaintenancePhoto uploadMeterReadingPhoto uploadTaskPhoto '
             'uploadHandoverPhoto uploadProfilePhoto',
    10485760: 'uploadBookingDocument uploadAccountDocument',
    16777216: 'uploadMapBackground uploadDocumentFile uploadPaperScan uploadPublicDocument',
}
EXT_MAX_STREAM = {4294967296: 'desktopFirstRunRestore uploadDesktopRestore'}
EXT_OFFLINE = ('recordPresence uploadPresencePhoto recordPayment completeMaintenanceTask '
               'uploadMaintenancePhoto reportMaintenance recordMeterReading uploadMeterReadingPhoto '
               'updateTaskProgress uploadTaskPhoto createTimeEntry startTimer stopTimer '
               'saveHandoverChecklist uploadHandoverPhoto').split()
EXT_DOMAIN_IDEMPOTENCY = ('createBooking createSensorDevice rotateSensorDeviceKey createSensorGateway '
                          'rotateSensorGatewayKey').split()

PHOTO = 'image/jpeg image/png'
DOC = 'application/pdf image/jpeg image/png'
RAW_BODIES = {
    'uploadPresencePhoto': PHOTO, 'uploadMeterReadingPhoto': PHOTO, 'uploadHandoverPhoto': PHOTO,
    'uploadProfilePhoto': PHOTO, 'uploadMapBackground': 'image/jpeg image/png image/svg+xml',
    'uploadMaintenancePhoto': DOC, 'uploadTaskPhoto': DOC, 'uploadDocumentFile': DOC,
    'uploadPaperScan': DOC, 'uploadPublicDocument': DOC, 'uploadBookingDocument': DOC,
    'uploadAccountDocument': DOC, 'desktopFirstRunRestore': 'application/gzip',
    'uploadDesktopRestore': 'application/gzip',
    'signatureWebhook': 'application/octet-stream', 'paymentWebhook': 'application/octet-stream',
    'receiveChannelWebhook': 'application/octet-stream',
}
FORM_BODIES = {'publicUnsubscribe': 'application/x-www-form-urlencoded'}

PUBLIC = set('''healthz readyz signatureWebhook paymentWebhook receiveChannelWebhook
ingestSensorReadings getMeta login requestPasswordReset confirmPasswordReset pairDevice
demoPairDevice pairDeviceSession verifyDeviceSessionTotp getDesktopStatus desktopFirstRun
desktopFirstRunRestore pairDesktopRemote'''.split())
SECURITY = {}
for n in 'getDeviceSelf unpairDeviceSelf claimFiscalDocuments reportFiscalOutcome'.split():
    SECURITY[n] = 'device'
SECURITY['getMe'] = 'session-or-device'
for n in ('logout updateMe changePassword enrollTotp confirmTotp disableTotp regenerateRecoveryCodes '
          'updateDesktopSettings setDesktopLan rotateLanCertificate createDesktopBackup '
          'restoreDesktopBackup uploadDesktopRestore revealDesktopSecretKey openDesktopFolder').split():
    SECURITY[n] = 'session-csrf'
for n in 'getDesktopSettings getDesktopLan listDesktopBackups'.split():
    SECURITY[n] = 'session'
SECURITY['activateDesktop'] = 'instance'
SECURITY['unpairDesktopRemote'] = 'pin'
SECURITY['setDesktopRemoteOffline'] = 'remote'
for n in 'getDesktopPeripherals getBridgeStatus nextBridgeScan'.split():
    SECURITY[n] = 'session-or-remote'
for n in 'updateDesktopPeripherals setDesktopKiosk exitDesktopKiosk testBridgePeripheral'.split():
    SECURITY[n] = 'csrf-or-pin'
SECURITY['printBridgeReceipt'] = 'csrf-or-remote'
# Two unsafe admin operations carry the read set in the published distribution; which two is
# not recorded. These two only look things up, so they take it.
READ_BY_POST = {'searchOccupancy', 'checkPlacement'}

NOT_RECORDS = set('''JSON Error DecodeWithFields Decode IfMatch SetETag Service Handler Get
Patch Params ETag Content-Type Idempotency-Key If-Match Location'''.split())


def lower_first(s):
    return s[0].lower() + s[1:]


def read_parts(text_dir, name, pattern):
    parts = {}
    part = None
    for line in open(os.path.join(text_dir, name), encoding='utf-8').read().split('\n'):
        m = re.match(r'# Part (\S+):', line)
        if m:
            part = m.group(1)
        if part and re.match(pattern, part):
            parts.setdefault(part, []).append(line)
    return parts


def routes(text_dir):
    """Yields (area, section, method, template, Name) in the order of the route lists."""
    out = []
    area = section = None
    for part, lines in read_parts(text_dir, 'piece-29.md', r'64\.20[1-5]$').items():
        for line in lines:
            m = re.match(r'^([A-Z][^;`(]*?)(?:, where[^;]*|,? \(Part[^;]*)?; (\d+) operations?:$', line)
            if m:
                section = m.group(1)
                if part == '64.201':
                    area = next(a for a, s in AREAS if s and section.startswith(s))
                else:
                    area = MARINA_PARTS[part]
                continue
            m = re.match(r'^- (?:`([^`]*)`|the prefix alone): (.*)$', line)
            if not m:
                continue
            path = m.group(1) or ''
            if part != '64.201':
                path = ADMIN_MARINA + path
            for mm in re.finditer(r'(GET|POST|PUT|PATCH|DELETE) `(\w+)`', m.group(2)):
                out.append((area, section, mm.group(1), path, mm.group(2)))
    return out


def handler_context(text_dir, names):
    """For each operation name: the table rows and prose lines of the handler texts about it."""
    parts = {}
    for f in ('piece-29.md', 'piece-30.md', 'piece-31.md', 'piece-32.md'):
        parts.update(read_parts(text_dir, f, r'(6[5-9]|70)\.'))
    rows = collections.defaultdict(list)
    prose = collections.defaultdict(list)
    for lines in parts.values():
        current = None
        for line in lines:
            hit = None
            for n in re.findall(r'`(\w+)`', line[:80]):
                if n in names or n[:1].upper() + n[1:] in names:
                    hit = n[:1].upper() + n[1:]
                    break
            if line.startswith('|'):
                cells = [c.strip() for c in line.strip('|').split('|')]
                for c in cells[:2]:
                    for n in re.findall(r'`(\w+)`', c):
                        n = n[:1].upper() + n[1:]
                        if n in names:
                            rows[n].append(cells)
                            break
                current = None
                continue
            if hit and (line.startswith('- `') or line.startswith('`') or line.startswith('1. ')):
                current = hit
            elif line.startswith('- `') or line.startswith('**') or line.startswith('#'):
                current = None
            if current:
                prose[current].append(line)
    return rows, prose


RECORD_RE = re.compile(
    r'(?:body|[Dd]ecod\w*|into|of|reads)\s+(?:the body\s+|a\s+|an\s+|strictly\s+|into\s+|with\s+)*`([A-Z][A-Za-z0-9]+)`')
ANSWER_RE = re.compile(r'\b(200|201|202)\b,?\s+`([A-Z][A-Za-z0-9]+)`')


def body_of(name, rows, prose):
    texts = [' | '.join(r) for r in rows] + prose
    for t in texts:
        if re.search(r'raw body', t):
            return ('raw', None)
    for t in texts:
        for m in RECORD_RE.finditer(t):
            if m.group(1) not in NOT_RECORDS and not m.group(1).endswith('Service'):
                return ('json', m.group(1))
    for r in rows:
        for c in r[2:4]:
            if re.match(r'^(none|nothing|—|-|no body)\b', c, re.I):
                return ('none', None)
    for t in prose:
        if re.search(r'(has|reads|takes) no body|without a body|no request body', t):
            return ('none', None)
    return ('json', None)


def answer_of(rows, prose):
    for t in [' | '.join(r) for r in rows] + prose:
        m = ANSWER_RE.search(t)
        if m and m.group(2) not in NOT_RECORDS:
            return m.group(1), m.group(2)
    return None


def main():
    text_dir, api_dir = sys.argv[1], sys.argv[2]
    ops = routes(text_dir)
    names = {o[4] for o in ops}
    rows, prose = handler_context(text_dir, names)
    max_body = {n: v for v, s in EXT_MAX_BODY.items() for n in s.split()}
    max_stream = {n: v for v, s in EXT_MAX_STREAM.items() for n in s.split()}
    files = collections.OrderedDict((a, []) for a, _ in AREAS)
    last = {}
    for area, section, method, path, name in ops:
        op_id = lower_first(name)
        out = files[area]
        if last.get(area, (None,))[0] != section:
            out.append('')
            out.append('section ' + section)
        if last.get(area, (None, None))[1] != path:
            out.append('')
            out.append('path ' + path)
        last[area] = (section, path)
        if op_id in PUBLIC or path.startswith('/api/public/v1/'):
            sec = 'public'
        elif op_id in SECURITY:
            sec = SECURITY[op_id]
        elif method == 'GET' or op_id in READ_BY_POST:
            sec = 'read'
        else:
            sec = 'write'
        line = '  %s %s %s' % (method, op_id, sec)
        if op_id in max_body:
            line += ' max-body=%d' % max_body[op_id]
        if op_id in max_stream:
            line += ' max-stream=%d' % max_stream[op_id]
        if op_id in EXT_OFFLINE:
            line += ' offline'
        if op_id in EXT_DOMAIN_IDEMPOTENCY:
            line += ' idempotency=domain'
        out.append(line)
        if op_id in RAW_BODIES:
            out.append('    body raw ' + RAW_BODIES[op_id])
        elif op_id in FORM_BODIES:
            out.append('    body form ' + FORM_BODIES[op_id])
        elif method in ('POST', 'PUT', 'PATCH'):
            kind, record = body_of(name, rows.get(name, []), prose.get(name, []))
            if kind == 'json':
                out.append('    body json' + (' ' + record if record else ' optional'))
        answer = answer_of(rows.get(name, []), prose.get(name, []))
        if answer:
            out.append('    answer %s %s' % answer)
    for area, lines in files.items():
        prefix = ADMIN_MARINA if area in MARINA_PARTS.values() else None
        head = ['# API source: %s operations. Format: api/README.md.' % area]
        if prefix:
            head.append('prefix ' + prefix)
            lines = [l.replace('path ' + prefix, 'path ', 1) if l.startswith('path ') else l
                     for l in lines]
            lines = [('path' if l == 'path ' else l) for l in lines]
        with open(os.path.join(api_dir, area + '.api'), 'w', encoding='utf-8') as f:
            f.write('\n'.join(head + lines) + '\n')
    with open(os.path.join(api_dir, 'areas'), 'w', encoding='utf-8') as f:
        f.write('# Area files in the order of the description and of route registration.\n')
        f.write('\n'.join(a for a, _ in AREAS) + '\n')


if __name__ == '__main__':
    main()
