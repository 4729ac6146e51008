// The desktop edition's panels, on the computer that runs it: its status, its settings, the
// local network listener and its certificate, backups, the secret key, and the peripherals.
import { Alert, Anchor, Badge, Button, Card, Checkbox, Code, CopyButton, FileButton, Group, Modal, NumberInput, PasswordInput, Select, SimpleGrid, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useQueryClient } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  createBackup,
  keys,
  nextScan,
  restoreBackup,
  revealSecretKey,
  testPeripheral,
  uploadRestore,
  useBackups,
  useBridgeStatus,
  useDesktopSettings,
  useLan,
  usePeripherals,
  useRotateLanCertificate,
  useSetLan,
  useUpdateDesktopSettings,
  useUpdatePeripherals,
  type DesktopStatus,
  type PeripheralSettings,
} from "./api";
import { desktopTexts } from "./catalogue.pages";

function useTexts() {
  return usePageTexts(desktopTexts);
}

function Panel({ title, intro, children, actions }: { title: string; intro?: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <Card withBorder padding="md" component="section" aria-label={title}>
      <Group justify="space-between" align="flex-start" mb="xs">
        <Title order={2} size="h4">
          {title}
        </Title>
        {actions}
      </Group>
      {intro && (
        <Text size="sm" c="gray.7" mb="sm">
          {intro}
        </Text>
      )}
      {children}
    </Card>
  );
}

function Confirm({ opened, title, body, label, onConfirm, onClose, busy }: { opened: boolean; title: string; body: string; label: string; onConfirm: () => void; onClose: () => void; busy?: boolean }) {
  const { t } = useTexts();
  return (
    <Modal opened={opened} onClose={onClose} title={title} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Text size="sm" mb="md">
        {body}
      </Text>
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          {t("desktop.cancel")}
        </Button>
        <Button color="red.8" loading={busy} onClick={onConfirm}>
          {label}
        </Button>
      </Group>
    </Modal>
  );
}

function when(iso: string | null | undefined, locale: string): string {
  return iso ? new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(new Date(iso)) : "—";
}

function bytes(n: number, locale: string): string {
  const mb = n / (1024 * 1024);
  return mb >= 1 ? `${new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(mb)} MB` : `${new Intl.NumberFormat(locale).format(Math.ceil(n / 1024))} kB`;
}

export function StatusPanel({ status }: { status: DesktopStatus }) {
  const { t } = useTexts();
  const s = "desktop.status";
  const rows: [string, ReactNode][] = [
    [t(`${s}.version`), status.version],
    [t(`${s}.mode`), t(`${s}.modes.${status.mode}`)],
    [t(`${s}.secretStore`), t(`${s}.stores.${status.secret_store}`)],
    [t(`${s}.kiosk`), status.kiosk ? t(`${s}.on`) : t(`${s}.off`)],
  ];
  if (status.remote) {
    rows.push([
      t(`${s}.remote`),
      <span key="r">
        {status.remote.marina.name} · {status.remote.url} · {status.remote.reachable ? t(`${s}.reachable`) : t(`${s}.unreachable`)}
        {status.remote.version_mismatch ? ` · ${t(`${s}.mismatch`)}` : ""}
      </span>,
    ]);
  }
  return (
    <Panel title={t(`${s}.title`)}>
      <Table withRowBorders={false} verticalSpacing={4}>
        <Table.Tbody>
          {rows.map(([k, v]) => (
            <Table.Tr key={k}>
              <Table.Th w="40%" fw={500} c="gray.7">
                {k}
              </Table.Th>
              <Table.Td>{v}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
      {status.update && (
        <Alert color="blue" variant="light" mt="sm">
          {t(`${s}.update`, { version: status.update.version })}{" "}
          {/* The light blue of the alert needs the darker link shade for AA contrast. */}
          <Anchor href={status.update.url} target="_blank" rel="noopener noreferrer" c="blue.9" fw={600}>
            {t(`${s}.updateLink`)}
          </Anchor>
        </Alert>
      )}
    </Panel>
  );
}

function SettingsPanel({ api }: { api: Api }) {
  const { t } = useTexts();
  const s = "desktop.settings";
  const q = useDesktopSettings(api, true);
  const save = useUpdateDesktopSettings(api);
  const form = useForm({ initialValues: { backup_dir: "", backup_keep_daily: 7, backup_keep_exit: 3, update_check: true } });
  const [loaded, setLoaded] = useState<object | undefined>();
  if (q.data && loaded !== q.data) {
    setLoaded(q.data);
    form.setValues({ backup_dir: q.data.backup_dir, backup_keep_daily: q.data.backup_keep_daily, backup_keep_exit: q.data.backup_keep_exit, update_check: q.data.update_check });
    form.resetDirty();
  }
  if (q.isPending) return <Panel title={t(`${s}.title`)}><LoadingRows rows={3} /></Panel>;
  if (q.isError) return <Panel title={t(`${s}.title`)}><ErrorState error={q.error} onRetry={() => void q.refetch()} /></Panel>;
  return (
    <Panel title={t(`${s}.title`)}>
      <form
        noValidate
        onSubmit={form.onSubmit((v) =>
          save.mutate(v, {
            onSuccess: () => notifications.show({ color: "teal", message: t("desktop.saved") }),
            onError: (err) => handleProblem(t, err, { fields: Object.keys(v), setFieldErrors: form.setErrors }),
          }),
        )}
      >
        <Stack gap="sm">
          <TextInput label={t(`${s}.backupDir`)} {...form.getInputProps("backup_dir")} />
          <Group grow>
            <NumberInput label={t(`${s}.keepDaily`)} min={1} max={365} {...form.getInputProps("backup_keep_daily")} />
            <NumberInput label={t(`${s}.keepExit`)} min={0} max={100} {...form.getInputProps("backup_keep_exit")} />
          </Group>
          <Switch label={t(`${s}.updateCheck`)} {...form.getInputProps("update_check", { type: "checkbox" })} />
          {(q.data.data_dir || q.data.logs_dir) && (
            <Text size="xs" c="gray.7" style={{ wordBreak: "break-all" }}>
              {q.data.data_dir && `${t(`${s}.dataDir`)}: ${q.data.data_dir}`}
              {q.data.data_dir && q.data.logs_dir && " · "}
              {q.data.logs_dir && `${t(`${s}.logsDir`)}: ${q.data.logs_dir}`}
            </Text>
          )}
          <Group justify="flex-end">
            <Button type="submit" loading={save.isPending} disabled={!form.isDirty()}>
              {t("desktop.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Panel>
  );
}

function LanPanel({ api }: { api: Api }) {
  const { t, i18n } = useTexts();
  const s = "desktop.lan";
  const q = useLan(api, true);
  const set = useSetLan(api);
  const rotate = useRotateLanCertificate(api);
  const [port, setPort] = useState<number | string>("");
  const [address, setAddress] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [all, setAll] = useState(false);
  if (q.isPending) return <Panel title={t(`${s}.title`)}><LoadingRows rows={3} /></Panel>;
  if (q.isError) return <Panel title={t(`${s}.title`)}><ErrorState error={q.error} onRetry={() => void q.refetch()} /></Panel>;
  const lan = q.data;
  const apply = (enabled: boolean) =>
    set.mutate(
      { enabled, port: typeof port === "number" ? port : lan.port, address: address ?? lan.address },
      { onError: (err) => handleProblem(t, err), onSuccess: () => notifications.show({ color: "teal", message: t("desktop.saved") }) },
    );
  return (
    <Panel title={t(`${s}.title`)} intro={t(`${s}.intro`)} actions={<Badge color={lan.listening ? "teal.9" : "gray.7"}>{lan.listening ? t(`${s}.listening`) : t(`${s}.notListening`)}</Badge>}>
      <Stack gap="sm">
        <Switch label={t(`${s}.enabled`)} checked={lan.enabled} disabled={set.isPending} onChange={(e) => apply(e.currentTarget.checked)} />
        <Group grow align="flex-end">
          <NumberInput label={t(`${s}.port`)} min={1} max={65535} value={port === "" ? lan.port : port} onChange={setPort} />
          <Select
            label={t(`${s}.address`)}
            value={address ?? lan.address}
            onChange={setAddress}
            data={[{ value: "", label: t(`${s}.anyAddress`) }, ...lan.addresses.map((a) => ({ value: a, label: a }))]}
            allowDeselect={false}
          />
        </Group>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => apply(lan.enabled)} loading={set.isPending}>
            {t("desktop.save")}
          </Button>
        </Group>
        {lan.error && <Alert color="red">{lan.error}</Alert>}
        {lan.url && (
          <Text size="sm">
            {t(`${s}.url`)}: <Code>{lan.url}</Code>
          </Text>
        )}
        {lan.fingerprint && (
          <Text size="xs" style={{ wordBreak: "break-all" }}>
            {t(`${s}.fingerprint`)}: <Code>{lan.fingerprint}</Code> {lan.cert_expires_at ? `· ${t(`${s}.expires`, { date: when(lan.cert_expires_at, i18n.language) })}` : ""}
          </Text>
        )}
        {lan.ca_fingerprint && (
          <Text size="xs" style={{ wordBreak: "break-all" }}>
            {t(`${s}.caFingerprint`)}: <Code>{lan.ca_fingerprint}</Code>
          </Text>
        )}
        <Group justify="space-between">
          {lan.ca_download_url ? <Anchor href={lan.ca_download_url}>{t(`${s}.caDownload`)}</Anchor> : <span />}
          <Button variant="default" c="red.9" style={{ alignSelf: "flex-start" }} onClick={() => setAsking(true)}>
            {t(`${s}.rotate`)}
          </Button>
        </Group>
      </Stack>
      <Modal opened={asking} onClose={() => setAsking(false)} title={t(`${s}.rotateTitle`)} centered closeButtonProps={{ "aria-label": t("common.close") }}>
        <Stack gap="sm">
          <Text size="sm">{t(`${s}.rotateBody`)}</Text>
          <Checkbox label={t(`${s}.rotateAll`)} checked={all} onChange={(e) => setAll(e.currentTarget.checked)} />
          {all && <Alert color="orange">{t(`${s}.rotateAllBody`)}</Alert>}
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setAsking(false)}>
              {t("desktop.cancel")}
            </Button>
            <Button
              color="red.9"
              loading={rotate.isPending}
              onClick={() => rotate.mutate(all, { onSuccess: () => setAsking(false), onError: (err) => handleProblem(t, err) })}
            >
              {t(`${s}.rotate`)}
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Panel>
  );
}

function BackupsPanel({ api }: { api: Api }) {
  const { t, i18n } = useTexts();
  const s = "desktop.backups";
  const qc = useQueryClient();
  const q = useBackups(api, true);
  const action = useActionKey();
  const [busy, setBusy] = useState(false);
  const [restoring, setRestoring] = useState<{ id: string; created_at: string } | undefined>();
  const [file, setFile] = useState<File | null>(null);
  const locale = i18n.language;
  const run = async (f: () => Promise<unknown>, done: string) => {
    setBusy(true);
    try {
      await f();
      notifications.show({ color: "teal", message: done });
      void qc.invalidateQueries({ queryKey: keys.backups });
    } catch (err) {
      handleProblem(t, err);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Panel
      title={t(`${s}.title`)}
      actions={
        <Group gap="xs">
          <FileButton accept=".gz,.tgz,application/gzip" onChange={setFile}>
            {(props) => (
              <Button {...props} variant="default" size="sm">
                {t(`${s}.upload`)}
              </Button>
            )}
          </FileButton>
          <Button size="sm" loading={busy && !restoring && !file} onClick={() => void run(() => action.run((k) => createBackup(api, k)), t(`${s}.created`))}>
            {t(`${s}.create`)}
          </Button>
        </Group>
      }
    >
      {q.isPending ? (
        <LoadingRows rows={3} />
      ) : q.isError ? (
        <ErrorState error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <Stack gap="xs">
          <Text size="xs" c="gray.7" style={{ wordBreak: "break-all" }}>
            {t(`${s}.dir`, { dir: q.data.status.dir })} · {t(`${s}.lastDaily`, { when: when(q.data.status.last_daily_at, locale) })} · {t(`${s}.nextDue`, { when: when(q.data.status.next_due_at, locale) })}
          </Text>
          {q.data.status.fallback && <Alert color="orange">{t(`${s}.fallback`)}</Alert>}
          {q.data.status.last_error && <Alert color="red">{t(`${s}.lastError`, { error: q.data.status.last_error })}</Alert>}
          {q.data.items.length === 0 ? (
            <Text size="sm" c="gray.7">
              {t(`${s}.none`)}
            </Text>
          ) : (
            <Table.ScrollContainer minWidth={420}>
              <Table>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>{t(`${s}.created_at`)}</Table.Th>
                    <Table.Th>{t(`${s}.kind`)}</Table.Th>
                    <Table.Th ta="right">{t(`${s}.size`)}</Table.Th>
                    <Table.Th />
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {q.data.items.map((b) => (
                    <Table.Tr key={b.id}>
                      <Table.Td>{when(b.created_at, locale)}</Table.Td>
                      <Table.Td>{t(`${s}.kinds.${b.kind}`)}</Table.Td>
                      <Table.Td ta="right">{bytes(b.size_bytes, locale)}</Table.Td>
                      <Table.Td ta="right">
                        <Button size="compact-sm" variant="subtle" color="red.9" c="red.9" onClick={() => setRestoring(b)} aria-label={t(`${s}.restoreLabel`, { when: when(b.created_at, locale) })}>
                          {t(`${s}.restore`)}
                        </Button>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
          )}
        </Stack>
      )}
      <Confirm
        opened={restoring !== undefined}
        title={t(`${s}.restoreTitle`)}
        body={t(`${s}.restoreBody`, { when: when(restoring?.created_at, locale) })}
        label={t(`${s}.restore`)}
        busy={busy}
        onClose={() => setRestoring(undefined)}
        onConfirm={() => void run(() => restoreBackup(api, restoring!.id), t(`${s}.restoring`)).then(() => setRestoring(undefined))}
      />
      <Confirm
        opened={file !== null}
        title={t(`${s}.uploadTitle`, { name: file?.name ?? "" })}
        body={t(`${s}.uploadBody`)}
        label={t(`${s}.restore`)}
        busy={busy}
        onClose={() => setFile(null)}
        onConfirm={() => void run(() => uploadRestore(api, file!), t(`${s}.restoring`)).then(() => setFile(null))}
      />
    </Panel>
  );
}

function SecretKeyPanel({ api }: { api: Api }) {
  const { t } = useTexts();
  const s = "desktop.secret";
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  // The key lives only in this state while its window is open; it never enters the query cache.
  const [key, setKey] = useState<string | undefined>();
  const form = useForm({ initialValues: { password: "" }, validate: { password: (v) => (v === "" ? t("desktop.required") : null) } });
  const close = () => {
    setAsking(false);
    setKey(undefined);
    form.reset();
  };
  return (
    <Panel title={t(`${s}.title`)} intro={t(`${s}.intro`)}>
      <Button variant="default" c="red.9" style={{ alignSelf: "flex-start" }} onClick={() => setAsking(true)}>
        {t(`${s}.reveal`)}
      </Button>
      <Modal opened={asking} onClose={close} title={key ? t(`${s}.shown`) : t(`${s}.confirmTitle`)} centered closeButtonProps={{ "aria-label": t("common.close") }}>
        {key ? (
          <Stack gap="sm">
            <Code block data-testid="secret-key" style={{ wordBreak: "break-all", whiteSpace: "pre-wrap" }}>
              {key}
            </Code>
            <Text size="xs" c="gray.7">
              {t(`${s}.hideNote`)}
            </Text>
            <Group justify="flex-end">
              <CopyButton value={key}>{({ copied, copy }) => <Button variant="default" onClick={copy}>{copied ? t(`${s}.copied`) : t(`${s}.copy`)}</Button>}</CopyButton>
              <Button onClick={close}>{t("common.close")}</Button>
            </Group>
          </Stack>
        ) : (
          <form
            noValidate
            onSubmit={form.onSubmit(async (v) => {
              setBusy(true);
              try {
                setKey((await revealSecretKey(api, v.password)).secret_key);
                form.reset();
              } catch (err) {
                handleProblem(t, err, { fields: ["password"], setFieldErrors: form.setErrors });
              } finally {
                setBusy(false);
              }
            })}
          >
            <Stack gap="sm">
              <Text size="sm">{t(`${s}.confirmBody`)}</Text>
              <PasswordInput label={t(`${s}.password`)} required autoComplete="current-password" data-autofocus {...form.getInputProps("password")} />
              <Group justify="flex-end">
                <Button variant="default" onClick={close}>
                  {t("desktop.cancel")}
                </Button>
                <Button type="submit" color="red.9" loading={busy}>
                  {t(`${s}.show`)}
                </Button>
              </Group>
            </Stack>
          </form>
        )}
      </Modal>
    </Panel>
  );
}

const DEVICES = ["receipt", "label", "reader", "fiscal"] as const;

function PeripheralsPanel({ api }: { api: Api }) {
  const { t } = useTexts();
  const s = "desktop.peripherals";
  const settings = usePeripherals(api, true);
  const status = useBridgeStatus(api, true);
  const save = useUpdatePeripherals(api);
  const [draft, setDraft] = useState<PeripheralSettings | undefined>();
  const [scan, setScan] = useState<{ busy: boolean; text?: string | null }>({ busy: false });
  const current = draft ?? settings.data;
  if (settings.isPending) return <Panel title={t(`${s}.title`)}><LoadingRows rows={4} /></Panel>;
  if (settings.isError || !current) return <Panel title={t(`${s}.title`)}><ErrorState error={settings.error} onRetry={() => void settings.refetch()} /></Panel>;
  const patch = <K extends keyof PeripheralSettings>(k: K, v: Partial<PeripheralSettings[K]>) => setDraft({ ...current, [k]: { ...current[k], ...v } });
  return (
    <Panel title={t(`${s}.title`)}>
      <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
        {DEVICES.map((d) => {
          const st = status.data?.[d];
          const name = t(`${s}.${d}`);
          return (
            <Card key={d} withBorder padding="sm" component="section" aria-label={name}>
              <Group justify="space-between" mb={6}>
                <Text fw={600} size="sm">
                  {name}
                </Text>
                {st && <Badge color={st.ready ? "teal.9" : "gray.7"}>{st.ready ? t(`${s}.ready`) : t(`${s}.notReady`)}</Badge>}
              </Group>
              {st?.message && (
                <Text size="xs" c="gray.7" mb={6}>
                  {st.message}
                </Text>
              )}
              <Stack gap={6}>
                <TextInput size="xs" label={t(`${s}.driver`)} value={current[d].driver} onChange={(e) => patch(d, { driver: e.currentTarget.value })} />
                {(d === "receipt" || d === "label") && (
                  <TextInput size="xs" label={t(`${s}.target`)} value={current[d].target ?? ""} onChange={(e) => patch(d, { target: e.currentTarget.value })} />
                )}
                {d === "receipt" && (
                  <NumberInput size="xs" label={t(`${s}.width`)} min={16} max={80} value={current.receipt.width ?? ""} onChange={(v) => patch("receipt", { width: typeof v === "number" ? v : undefined })} />
                )}
                {d === "fiscal" && (
                  <TextInput size="xs" label={t(`${s}.fakeMode`)} value={current.fiscal.fake_mode ?? ""} onChange={(e) => patch("fiscal", { fake_mode: e.currentTarget.value })} />
                )}
                <Group justify="flex-end">
                  {d === "reader" ? (
                    <Button
                      size="compact-sm"
                      variant="default"
                      loading={scan.busy}
                      onClick={async () => {
                        setScan({ busy: true });
                        try {
                          setScan({ busy: false, text: await nextScan(api, 15) });
                        } catch (err) {
                          setScan({ busy: false });
                          handleProblem(t, err);
                        }
                      }}
                    >
                      {t(`${s}.scan`)}
                    </Button>
                  ) : (
                    <Button
                      size="compact-sm"
                      variant="default"
                      aria-label={t(`${s}.testLabel`, { what: name })}
                      onClick={() =>
                        testPeripheral(api, d).then(
                          () => notifications.show({ color: "teal", message: t(`${s}.tested`, { what: name }) }),
                          (err: unknown) => handleProblem(t, err),
                        )
                      }
                    >
                      {t(`${s}.test`)}
                    </Button>
                  )}
                </Group>
                {d === "reader" && (scan.busy || scan.text !== undefined) && (
                  <Text size="xs" role="status">
                    {scan.busy ? t(`${s}.scanning`) : scan.text ? t(`${s}.scanned`, { text: scan.text }) : t(`${s}.noScan`)}
                  </Text>
                )}
              </Stack>
            </Card>
          );
        })}
      </SimpleGrid>
      <Group justify="flex-end" mt="sm">
        <Button
          disabled={draft === undefined}
          loading={save.isPending}
          onClick={() =>
            save.mutate(current, {
              onSuccess: () => {
                setDraft(undefined);
                notifications.show({ color: "teal", message: t("desktop.saved") });
              },
              onError: (err) => handleProblem(t, err),
            })
          }
        >
          {t("desktop.save")}
        </Button>
      </Group>
    </Panel>
  );
}

export function DesktopPanels({ api, status }: { api: Api; status: DesktopStatus }) {
  return (
    <Stack gap="md">
      <StatusPanel status={status} />
      <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md">
        <SettingsPanel api={api} />
        <LanPanel api={api} />
      </SimpleGrid>
      <BackupsPanel api={api} />
      <SecretKeyPanel api={api} />
      <PeripheralsPanel api={api} />
    </Stack>
  );
}

