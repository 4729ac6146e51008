// The accountant's invoice numbers brought back onto the exported charges: the CSV the accountant
// returns (the export file with the invoice number and date added will do), checked first as a dry
// run, then applied. Every run is kept with its report, row by row.
import { Button, FileButton, Group, Paper, SimpleGrid, Stack, Text, Textarea, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useReconcileInvoices, useReconciliations, type InvoiceReconciliation } from "./api";
import { Figure, StateBadge, useFormat } from "./common";
import { sliceOf } from "./slices";

type ReportRow = InvoiceReconciliation["report"][number];

const REPORT_PAGE = 20;

export function ReconcileSection(props: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const run = useReconcileInvoices(props.api, props.marinaId, action);
  const [csv, setCsv] = useState("");
  const [error, setError] = useState<string | undefined>();
  const [shown, setShown] = useState<InvoiceReconciliation | undefined>();
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const history = useReconciliations(props.api, props.marinaId, cursors.at(-1));

  const load = (f: File | null) => {
    if (f === null) return;
    void f.text().then((text) => {
      setCsv(text);
      setError(undefined);
    });
  };
  const submit = (dryRun: boolean) => {
    if (csv.trim() === "") {
      setError(t("billing.reconcile.csvRequired"));
      return;
    }
    setError(undefined);
    run.mutate(
      { csv, dry_run: dryRun },
      {
        onSuccess: (r) => {
          setShown(r);
          if (!r.dry_run) notifications.show({ color: "green", message: t("billing.reconcile.applied", { count: r.matched_count }) });
        },
        onError: (err) => handleProblem(t, err, { fields: ["csv"], setFieldErrors: (e) => setError(e.csv) }),
      },
    );
  };

  const columns: Column<InvoiceReconciliation>[] = [
    { id: "created", header: t("billing.reconcile.when"), cell: (r) => fmt.instant(r.created_at) },
    {
      id: "kind",
      header: t("billing.reconcile.kind"),
      cell: (r) => (
        <StateBadge state={r.dry_run ? "pending" : "active"} label={r.dry_run ? t("billing.reconcile.dryRun") : t("billing.reconcile.applied_")} />
      ),
    },
    { id: "source", header: t("billing.reconcile.source"), cell: (r) => t(`billing.reconcile.sources.${r.source}`), wide: true },
    { id: "rows", header: t("billing.reconcile.rows"), cell: (r) => r.row_count, align: "right" },
    { id: "matched", header: t("billing.reconcile.matched"), cell: (r) => r.matched_count, align: "right" },
  ];

  return (
    <Stack gap="sm" mt="lg" component="section" aria-labelledby="reconcile-title">
      <Title order={2} size="h4" id="reconcile-title">
        {t("billing.reconcile.title")}
      </Title>
      <Text size="sm" c="gray.7">
        {t("billing.reconcile.intro")}
      </Text>
      <Paper withBorder p="sm">
        <form
          onSubmit={(e) => {
            e.preventDefault();
            submit(true);
          }}
        >
          <Stack gap="xs">
            <Textarea
              label={t("billing.reconcile.csv")}
              description={t("billing.reconcile.csvHint")}
              autosize
              minRows={3}
              maxRows={10}
              styles={{ input: { fontFamily: "monospace", fontSize: 12 } }}
              value={csv}
              onChange={(e) => setCsv(e.currentTarget.value)}
              error={error}
            />
            <Group justify="space-between" wrap="wrap" gap="xs">
              <FileButton onChange={load} accept=".csv,text/csv,text/plain">
                {(p) => (
                  <Button variant="default" {...p}>
                    {t("billing.reconcile.pick")}
                  </Button>
                )}
              </FileButton>
              <Group gap="xs">
                <Button type="submit" variant="default" loading={run.isPending && run.variables?.dry_run === true}>
                  {t("billing.reconcile.check")}
                </Button>
                <Button onClick={() => submit(false)} loading={run.isPending && run.variables?.dry_run === false}>
                  {t("billing.reconcile.apply")}
                </Button>
              </Group>
            </Group>
          </Stack>
        </form>
      </Paper>
      {shown && <ReconcileReport key={shown.id} run={shown} />}
      <Title order={3} size="h5">
        {t("billing.reconcile.history")}
      </Title>
      <DataTable
        label={t("billing.reconcile.history")}
        columns={columns}
        rows={history.data?.items}
        rowKey={(r) => r.id}
        loading={history.isPending}
        error={history.error ?? undefined}
        onRetry={() => void history.refetch()}
        onOpen={(r) => setShown(r)}
        rowName={(r) => t("billing.reconcile.openRun", { when: fmt.instant(r.created_at) })}
        empty={{ title: t("billing.reconcile.none") }}
      />
      <CursorPager
        page={cursors.length}
        hasNext={!!history.data?.next_cursor}
        busy={history.isFetching}
        onPrevious={() => setCursors((c) => c.slice(0, -1))}
        onNext={() => history.data?.next_cursor && setCursors((c) => [...c, history.data.next_cursor ?? undefined])}
      />
    </Stack>
  );
}

/** One run's outcome: how many rows matched, then every row with what happened to it. */
function ReconcileReport(props: { run: InvoiceReconciliation }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const r = props.run;
  const [page, setPage] = useState(1);
  const slice = sliceOf(r.report, page, REPORT_PAGE);
  const columns: Column<ReportRow>[] = [
    { id: "row", header: t("billing.reconcile.row"), cell: (x) => x.row, align: "right", width: 80 },
    { id: "charge", header: t("billing.reconcile.charge"), cell: (x) => <span style={{ whiteSpace: "nowrap" }}>{x.charge_number ?? "—"}</span> },
    {
      id: "outcome",
      header: t("billing.reconcile.outcome"),
      cell: (x) => <StateBadge state={x.outcome === "ok" ? "paid" : "failed"} label={t(`billing.reconcile.outcomes.${x.outcome}`)} />,
    },
  ];
  const label = r.dry_run ? t("billing.reconcile.reportDry", { when: fmt.instant(r.created_at) }) : t("billing.reconcile.report", { when: fmt.instant(r.created_at) });
  return (
    <Paper withBorder p="sm" data-testid="reconcile-report">
      <Stack gap="xs">
        <Text fw={600}>{label}</Text>
        <SimpleGrid cols={{ base: 2, sm: 3 }}>
          <Figure label={t("billing.reconcile.rows")} value={String(r.row_count)} />
          <Figure label={t("billing.reconcile.matched")} value={String(r.matched_count)} />
          <Figure label={t("billing.reconcile.refused")} value={String(r.row_count - r.matched_count)} />
        </SimpleGrid>
        <DataTable label={label} columns={columns} rows={slice.rows} rowKey={(x) => String(x.row)} empty={{ title: t("billing.reconcile.noRows") }} />
        <CursorPager page={slice.page} hasNext={slice.page < slice.pages} onPrevious={() => setPage(slice.page - 1)} onNext={() => setPage(slice.page + 1)} />
      </Stack>
    </Paper>
  );
}
