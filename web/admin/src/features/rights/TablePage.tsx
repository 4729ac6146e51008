// One thousandths table: its berths and their thousandths, the sum to 1000 shown as they are
// typed; the server checks the sum again when the table is activated.
import { ActionIcon, Breadcrumbs, Button, Group, Paper, Stack, Table, Text, TextInput, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { problemOf, handleProblem } from "@vorlo/shared/ui/problems";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useActivateMillesimalTable, useMillesimalEntries, useMillesimalTable, useSaveMillesimalEntries, type MillesimalTable } from "./api";
import { AnchorLink, Figure, Notice, StateBadge } from "./common";
import { BerthPicker } from "./parts";
import { checkShares, parseMillis } from "./shares";

interface Row {
  berthId: string;
  code: string;
  millis: string;
}

export function TablePage(props: { api: Api; marinaId: string; marinaName: string; slug: string; tableId: string }) {
  const { t } = useTranslation();
  const table = useMillesimalTable(props.api, props.marinaId, props.tableId);
  const entries = useMillesimalEntries(props.api, props.marinaId, props.tableId);
  const x = table.data;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} search={{ tab: "tables" }} size="sm">
          {t("rights.tabs.tables")}
        </AnchorLink>
        <Text size="sm">{x?.code ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={x ? t("rights.table.titleOf", { name: x.name }) : t("rights.table.title")} intro={x?.code} marina={props.marinaName}>
        {table.isPending || entries.isPending ? (
          <LoadingRows rows={8} />
        ) : table.isError || entries.isError ? (
          <ErrorState error={table.error ?? entries.error} onRetry={() => void Promise.all([table.refetch(), entries.refetch()])} />
        ) : (
          x &&
          entries.data && (
            <Editor
              key={x.id}
              api={props.api}
              marinaId={props.marinaId}
              table={x}
              saved={entries.data.entries.map((e) => ({ berthId: e.berth_id, code: e.berth_code ?? e.berth_id, millis: String(e.millis) }))}
              reload={() => Promise.all([table.refetch(), entries.refetch()]).then(() => undefined)}
            />
          )
        )}
      </PageFrame>
    </Stack>
  );
}

function Editor(props: { api: Api; marinaId: string; table: MillesimalTable; saved: Row[]; reload: () => Promise<void> }) {
  const { t } = useTranslation();
  const x = props.table;
  const editable = x.status === "draft";
  const [rows, setRows] = useState<Row[]>(props.saved);
  const [adding, setAdding] = useState<string | undefined>();
  const [refusal, setRefusal] = useState<string | undefined>();
  // The table's version rises with every save: activation waits for the version read back.
  const [refreshing, setRefreshing] = useState(false);
  const reload = () => {
    setRefreshing(true);
    void props.reload().finally(() => setRefreshing(false));
  };
  const save = useSaveMillesimalEntries(props.api, props.marinaId);
  const action = useActionKey();
  const activate = useActivateMillesimalTable(props.api, props.marinaId, action);
  const check = checkShares(rows.map((r) => r.millis));
  const dirty = useMemo(() => JSON.stringify(rows) !== JSON.stringify(props.saved), [rows, props.saved]);
  const present = useMemo(() => new Set(rows.map((r) => r.berthId)), [rows]);

  // Entries saved here or at another desk replace the rows only while nothing typed here is unsaved.
  const savedText = JSON.stringify(props.saved);
  const lastSaved = useRef(savedText);
  useEffect(() => {
    if (lastSaved.current === savedText) return;
    const before = lastSaved.current;
    lastSaved.current = savedText;
    setRows((current) => (JSON.stringify(current) === before ? (JSON.parse(savedText) as Row[]) : current));
  }, [savedText]);

  // Unsaved thousandths are not lost to a closed tab without a question.
  useEffect(() => {
    if (!dirty) return;
    const warn = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener("beforeunload", warn);
    return () => window.removeEventListener("beforeunload", warn);
  }, [dirty]);

  const set = (i: number, millis: string) => setRows((rs) => rs.map((r, j) => (j === i ? { ...r, millis } : r)));
  const onSave = () => {
    if (check.invalid.length > 0) {
      setRefusal(t("rights.table.fixInvalid"));
      return;
    }
    setRefusal(undefined);
    save.mutate(
      { table: x, entries: rows.map((r) => ({ berth_id: r.berthId, millis: parseMillis(r.millis) ?? 0 })) },
      {
        onSuccess: (v) => {
          notifications.show({ color: "green", message: t("rights.table.saved", { sum: v.sum_millis }) });
          setRows(v.entries.map((e) => ({ berthId: e.berth_id, code: e.berth_code ?? e.berth_id, millis: String(e.millis) })));
          reload();
        },
        onError: (err) => handleProblem(t, err, { onReload: reload }),
      },
    );
  };
  const onActivate = () => {
    setRefusal(undefined);
    activate.mutate(
      { table: x },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("rights.table.activated") });
          reload();
        },
        onError: (err) => {
          const p = problemOf(err);
          if (p.type === "table_incomplete") {
            // The sum the server found, under "details" or at the top of the problem.
            const details = (p.details ?? {}) as { sum_millis?: unknown };
            const found = typeof details.sum_millis === "number" ? details.sum_millis : typeof p.sum_millis === "number" ? p.sum_millis : x.sum_millis;
            setRefusal(t("rights.table.incomplete", { sum: found }));
          } else handleProblem(t, err, { onReload: reload });
        },
      },
    );
  };

  return (
    <Stack gap="md">
      <Paper withBorder p="sm">
        <Group justify="space-between" align="flex-end" wrap="wrap" gap="md">
          <Group gap="xl">
            <Figure label={t("rights.table.status")} value={<StateBadge state={x.status} label={t(`rights.tableStates.${x.status}`)} testId="table-status" />} />
            <Figure label={t("rights.table.entries")} value={rows.length} />
            <Figure
              label={t("rights.table.liveSum")}
              value={
                <Text span fw={700} size="lg" c={check.sum === 1000 ? undefined : "red.8"} aria-live="polite" data-testid="table-sum">
                  {`${check.sum} / 1000`}
                </Text>
              }
            />
            {check.sum !== 1000 && (
              <Text size="sm" c="red.8" mb={4}>
                {t(check.missing > 0 ? "rights.holders.missing" : "rights.holders.over", { n: Math.abs(check.missing) })}
              </Text>
            )}
          </Group>
          {editable && (
            <Group gap="xs">
              <Button onClick={onSave} loading={save.isPending} disabled={!dirty}>
                {t("rights.common.save")}
              </Button>
              <Button variant="default" onClick={() => setRows(props.saved)} disabled={!dirty}>
                {t("rights.table.undo")}
              </Button>
              <Button onClick={onActivate} loading={activate.isPending || refreshing} disabled={dirty}>
                {t("rights.table.activate")}
              </Button>
            </Group>
          )}
        </Group>
        {editable && dirty && (
          <Text size="xs" c="gray.7" mt={6}>
            {t("rights.table.saveFirst")}
          </Text>
        )}
      </Paper>
      {refusal && (
        <Notice tone="red" title={t("rights.table.refused")} role="alert">
          {refusal}
        </Notice>
      )}
      {editable && (
        <Group align="flex-end" gap="sm">
          <BerthPicker api={props.api} marinaId={props.marinaId} label={t("rights.table.addBerth")} value={adding} exclude={present} w={220} onChange={(id, code) => {
            if (id === undefined || code === undefined) return;
            setRows((rs) => [...rs, { berthId: id, code, millis: "0" }].sort((a, b) => (a.code < b.code ? -1 : a.code > b.code ? 1 : 0)));
            setAdding(undefined);
          }} />
        </Group>
      )}
      <div role="region" aria-label={t("rights.table.entries")} tabIndex={0} style={{ overflowX: "auto" }}>
        <Table striped aria-label={t("rights.table.entries")} verticalSpacing={2}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("rights.right.berth")}</Table.Th>
              <Table.Th ta="right">{t("rights.table.millis")}</Table.Th>
              {editable && <Table.Th w={60}><VisuallyHidden>{t("rights.common.actions")}</VisuallyHidden></Table.Th>}
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.length === 0 && (
              <Table.Tr>
                <Table.Td colSpan={3}>
                  <Text size="sm" c="gray.7">
                    {t("rights.table.noEntries")}
                  </Text>
                </Table.Td>
              </Table.Tr>
            )}
            {rows.map((r, i) => (
              <Table.Tr key={r.berthId}>
                <Table.Td>{r.code}</Table.Td>
                <Table.Td ta="right">
                  {editable ? (
                    <TextInput
                      aria-label={t("rights.table.millisOf", { berth: r.code })}
                      value={r.millis}
                      onChange={(e) => set(i, e.currentTarget.value)}
                      inputMode="numeric"
                      size="xs"
                      w={90}
                      ml="auto"
                      styles={{ input: { textAlign: "right" } }}
                      error={check.invalid.includes(i)}
                    />
                  ) : (
                    r.millis
                  )}
                </Table.Td>
                {editable && (
                  <Table.Td>
                    <ActionIcon variant="subtle" color="red" aria-label={t("rights.table.remove", { berth: r.code })} onClick={() => setRows((rs) => rs.filter((_, j) => j !== i))}>
                      <IconTrash size={16} />
                    </ActionIcon>
                  </Table.Td>
                )}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </div>
    </Stack>
  );
}
