// One renewal campaign: what it selects and when, its life (preview, launch, close or discard,
// each asked first), its proposals as a board of counts by state, and the list of proposals of
// the chosen state with what can be done on each.
import { Anchor, Breadcrumbs, Button, Group, Paper, Radio, SimpleGrid, Stack, Text, Textarea, UnstyledButton } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { Link } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  proposalsCsvUrl,
  useCampaign,
  useCampaignProposals,
  useCampaignStep,
  useLastPreview,
  useProposalStep,
  type Campaign,
  type CampaignStep,
  type Proposal,
  type ProposalStep,
} from "./api";
import { CampaignBadge, ProposalBadge } from "./parts";
import { EXCLUSION_REASONS, stepsOf } from "./proposals";
import { PROPOSAL_STATES, type CampaignSearch } from "./search";

export function CampaignPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  campaignId: string;
  search: CampaignSearch;
  setSearch: (patch: Partial<CampaignSearch>) => void;
}) {
  const { t } = useTranslation();
  const q = useCampaign(props.api, props.marinaId, props.campaignId);
  const action = useActionKey();
  const step = useCampaignStep(props.api, props.marinaId, action);
  const [asking, setAsking] = useState<Exclude<CampaignStep, "preview"> | undefined>();
  const c = q.data;

  const run = (s: CampaignStep) => {
    if (!c) return;
    step.mutate(
      { campaign: c, step: s },
      {
        onSuccess: (after) => {
          setAsking(undefined);
          const message =
            s === "preview"
              ? t("renewals.campaign.previewDone", { included: after.counts.previewed ?? 0, excluded: after.counts.excluded ?? 0 })
              : t(`renewals.campaign.${s === "launch" ? "launched" : s === "close" ? "closed" : "discarded"}_ok`);
          notifications.show({ color: "green", message });
        },
        onError: (err) => {
          setAsking(undefined);
          handleProblem(t, err, { onReload: () => void q.refetch() });
        },
      },
    );
  };

  const actions =
    c === undefined ? undefined : c.status === "draft" ? (
      <>
        <Button variant={c.counts.previewed ? "default" : "filled"} onClick={() => run("preview")} loading={step.isPending && step.variables?.step === "preview"}>
          {c.counts.previewed || c.counts.excluded ? t("renewals.campaign.previewAgain") : t("renewals.campaign.preview")}
        </Button>
        <Button onClick={() => setAsking("launch")} disabled={!c.counts.previewed}>
          {t("renewals.campaign.launch")}
        </Button>
        <Button color="red" variant="light" onClick={() => setAsking("discard")}>
          {t("renewals.campaign.discard")}
        </Button>
      </>
    ) : c.status === "sending" || c.status === "open" ? (
      <Button color="red" variant="light" onClick={() => setAsking("close")}>
        {t("renewals.campaign.close")}
      </Button>
    ) : undefined;

  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <Anchor component={Link} to="/$marina/contracts" params={{ marina: props.slug } as never} size="sm">
          {t("areas.contracts.title")}
        </Anchor>
        <Anchor component={Link} to="/$marina/contracts/renewals" params={{ marina: props.slug } as never} size="sm">
          {t("renewals.title")}
        </Anchor>
        <Text size="sm">{c?.name ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={c?.name ?? t("renewals.campaign.title")} marina={props.marinaName} actions={actions}>
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          c && (
            <Stack gap="md">
              <Summary campaign={c} />
              <PreviewTotals marinaId={props.marinaId} campaign={c} />
              <Board campaign={c} current={props.search.status} onPick={(status) => props.setSearch({ status, cursor: undefined })} />
              <Proposals {...props} campaign={c} />
            </Stack>
          )
        )}
      </PageFrame>
      {c && asking && (
        <ConfirmDialog
          title={t(`renewals.campaign.${asking}Title`)}
          text={t(`renewals.campaign.${asking}Text`, { count: c.counts.previewed ?? 0 })}
          confirm={t(`renewals.campaign.${asking}Confirm`)}
          danger={asking !== "launch"}
          busy={step.isPending}
          onConfirm={() => run(asking)}
          onClose={() => setAsking(undefined)}
        />
      )}
    </Stack>
  );
}

function Fact({ label, value, testId }: { label: string; value: React.ReactNode; testId?: string }) {
  return (
    <Stack gap={0} data-testid={testId}>
      <Text size="xs" c="gray.7">
        {label}
      </Text>
      <Text size="sm">{value}</Text>
    </Stack>
  );
}

function Summary({ campaign: c }: { campaign: Campaign }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const f = c.filter;
  const ends =
    f.ends_from && f.ends_to
      ? t("renewals.campaign.endsBetween", { from: fmt.date(f.ends_from), to: fmt.date(f.ends_to) })
      : f.ends_from
        ? t("renewals.campaign.endsFrom", { from: fmt.date(f.ends_from) })
        : f.ends_to
          ? t("renewals.campaign.endsTo", { to: fmt.date(f.ends_to) })
          : undefined;
  const terms = (f.terms ?? []).map((x) => t(`renewals.terms.${x}`)).join(", ");
  const selection = [terms, ends].filter(Boolean).join(", ") || t("renewals.campaign.selectionAll");
  return (
    <Paper withBorder p="sm">
      <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
        <Fact label={t("renewals.campaign.state")} value={<CampaignBadge status={c.status} testId="campaign-state" />} />
        <Fact label={t("renewals.campaign.deadline")} value={fmt.date(c.deadline_on)} />
        <Fact
          label={t("renewals.campaign.starts")}
          value={c.target_starts_rule === "fixed" ? fmt.date(c.target_starts_on) : t("renewals.campaign.startsNextTerm")}
        />
        <Fact label={t("renewals.campaign.selection")} value={selection} />
        {c.launched_at && <Fact label={t("renewals.campaign.launched")} value={fmt.instant(c.launched_at)} />}
        {c.closed_at && <Fact label={t("renewals.campaign.closed")} value={fmt.instant(c.closed_at)} />}
      </SimpleGrid>
      {c.message !== "" && (
        <Text size="sm" mt="sm" style={{ whiteSpace: "pre-wrap" }}>
          {c.message}
        </Text>
      )}
    </Paper>
  );
}

/** The totals of the preview made here, before and after the renewal, while the campaign is a draft. */
function PreviewTotals({ marinaId, campaign: c }: { marinaId: string; campaign: Campaign }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const preview = useLastPreview(marinaId, c.id);
  if (!preview || c.status !== "draft") return null;
  return (
    <Paper withBorder p="sm" aria-label={t("renewals.campaign.totals")} component="section">
      <Group gap="xl">
        <Fact label={t("renewals.campaign.oldTotal")} value={fmt.money(preview.old_total_cents)} testId="preview-old-total" />
        <Fact label={t("renewals.campaign.newTotal")} value={fmt.money(preview.new_total_cents)} testId="preview-new-total" />
      </Group>
    </Paper>
  );
}

/** The board: one tile per state with its count, the exclusion reasons under "excluded"; a tile filters the list. */
function Board({ campaign: c, current, onPick }: { campaign: Campaign; current: CampaignSearch["status"]; onPick: (s: CampaignSearch["status"]) => void }) {
  const { t } = useTranslation();
  const total = PROPOSAL_STATES.reduce((n, s) => n + (c.counts[s] ?? 0), 0);
  const tiles: { state: CampaignSearch["status"]; label: string; count: number }[] = [
    { state: undefined, label: t("renewals.campaign.boardAll"), count: total },
    ...PROPOSAL_STATES.filter((s) => (c.counts[s] ?? 0) > 0 || ["sent", "accepted", "declined"].includes(s)).map((s) => ({
      state: s,
      label: t(`renewals.proposalStates.${s}`),
      count: c.counts[s] ?? 0,
    })),
  ];
  const reasons = EXCLUSION_REASONS.filter((r) => (c.counts[`excluded_${r}`] ?? 0) > 0);
  return (
    <Stack gap={6} role="group" aria-label={t("renewals.campaign.board")}>
      <Text size="sm" fw={600}>
        {t("renewals.campaign.board")}
      </Text>
      <Group gap="xs" wrap="wrap" align="stretch">
        {tiles.map((tile) => {
          const active = tile.state === current;
          return (
            <UnstyledButton
              key={tile.state ?? "all"}
              onClick={() => onPick(tile.state)}
              aria-pressed={active}
              aria-label={t("renewals.campaign.boardFilter", { state: tile.label, count: tile.count })}
              data-testid={`board-${tile.state ?? "all"}`}
              style={{
                minWidth: 104,
                padding: "6px 12px",
                borderRadius: 6,
                border: `1px solid var(--mantine-color-${active ? "blue-7" : "gray-4"})`,
                background: active ? "var(--mantine-color-blue-0)" : "var(--mantine-color-body)",
                boxShadow: active ? "inset 0 -3px 0 var(--mantine-color-blue-7)" : undefined,
              }}
            >
              <Text size="xl" fw={700} lh={1.2}>
                {tile.count}
              </Text>
              <Text size="xs" c="gray.8">
                {tile.label}
              </Text>
              {tile.state === "excluded" &&
                reasons.map((r) => (
                  <Text key={r} size="xs" c="gray.8">
                    {t(`renewals.reasons.${r}`)}: {c.counts[`excluded_${r}`]}
                  </Text>
                ))}
            </UnstyledButton>
          );
        })}
      </Group>
    </Stack>
  );
}

function Proposals(props: {
  api: Api;
  marinaId: string;
  slug: string;
  campaign: Campaign;
  search: CampaignSearch;
  setSearch: (patch: Partial<CampaignSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.status ?? "");
  const list = useCampaignProposals(props.api, props.marinaId, props.campaign.id, props.search.status, pages.cursor);
  const [deciding, setDeciding] = useState<{ proposal: Proposal; step: ProposalStep } | undefined>();

  const columns: Column<Proposal>[] = [
    {
      id: "contract",
      header: t("renewals.proposal.contract"),
      cell: (p) => (
        <Anchor href={`/admin/${props.slug}/contracts/${p.source_contract.id}`} size="sm" style={{ whiteSpace: "nowrap" }}>
          {p.source_contract.code}
        </Anchor>
      ),
    },
    { id: "customer", header: t("renewals.proposal.customer"), cell: (p) => p.customer?.display_name ?? "—" },
    { id: "vessel", header: t("renewals.proposal.vessel"), cell: (p) => p.vessel?.name ?? "—", wide: true },
    { id: "state", header: t("renewals.proposal.state"), cell: (p) => <ProposalBadge status={p.status} /> },
    {
      id: "why",
      header: t("renewals.proposal.why"),
      wide: true,
      cell: (p) =>
        p.exclusion_reason ? t(`renewals.reasons.${p.exclusion_reason}`) : p.decline_reason ?? p.included_reason ?? "",
    },
    { id: "old", header: t("renewals.proposal.oldTotal"), cell: (p) => fmt.money(p.old_total_cents), align: "right", wide: true },
    { id: "new", header: t("renewals.proposal.newTotal"), cell: (p) => fmt.money(p.new_total_cents), align: "right" },
    {
      id: "period",
      header: t("renewals.proposal.period"),
      wide: true,
      cell: (p) => (p.new_starts_on ? `${fmt.date(p.new_starts_on)} – ${fmt.date(p.new_ends_on)}` : "—"),
    },
    {
      id: "sent",
      header: t("renewals.proposal.sent"),
      wide: true,
      cell: (p) => (p.sent_at ? (p.sent_count > 1 ? t("renewals.proposal.sentTimes", { date: fmt.date(p.sent_at), count: p.sent_count }) : fmt.date(p.sent_at)) : "—"),
    },
    {
      id: "actions",
      header: t("renewals.proposal.actions"),
      cell: (p) => <ProposalActions proposal={p} onStep={(step) => setDeciding({ proposal: p, step })} />,
    },
  ];

  const empty =
    props.search.status !== undefined
      ? t("renewals.campaign.noProposalsFiltered")
      : props.campaign.status === "draft"
        ? t("renewals.campaign.noProposalsDraft")
        : undefined;

  return (
    <Stack gap="xs">
      <Group justify="flex-end">
        <Anchor size="sm" download href={proposalsCsvUrl(props.marinaId, props.campaign.id, props.search.status)}>
          {t("renewals.campaign.downloadCsv")}
        </Anchor>
      </Group>
      <DataTable
        label={t("renewals.proposal.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(p) => p.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(p) => (p.status === "expired" || p.status === "excluded" ? "muted" : undefined)}
        empty={{ title: t("renewals.campaign.noProposals"), hint: empty }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
      {deciding && (
        <DecideDialog
          api={props.api}
          marinaId={props.marinaId}
          proposal={deciding.proposal}
          step={deciding.step}
          onClose={() => setDeciding(undefined)}
          onReload={() => void list.refetch()}
        />
      )}
    </Stack>
  );
}

function ProposalActions({ proposal: p, onStep }: { proposal: Proposal; onStep: (s: ProposalStep) => void }) {
  const { t } = useTranslation();
  const steps = stepsOf(p);
  if (steps.length === 0) return null;
  return (
    <Group gap={4} wrap="nowrap" role="group" aria-label={t("renewals.proposal.actionsOf", { code: p.source_contract.code })}>
      {steps.map((s) => (
        <Button key={s} size="compact-xs" variant={s === "accept" ? "filled" : "default"} color={s === "decline" ? "red" : undefined} onClick={() => onStep(s)}>
          {t(`renewals.proposal.${s === "send" && p.status === "sent" ? "resend" : s}`)}
        </Button>
      ))}
    </Group>
  );
}

function DecideDialog(props: { api: Api; marinaId: string; proposal: Proposal; step: ProposalStep; onClose: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const decide = useProposalStep(props.api, props.marinaId, action);
  const [reason, setReason] = useState("");
  const [plan, setPlan] = useState<"standard" | "early_payment">("standard");
  const [error, setError] = useState<string | undefined>();
  const p = props.proposal;
  const code = p.source_contract.code;
  const go = () => {
    if (props.step === "include" && reason.trim() === "") {
      setError(t("renewals.proposal.reasonRequired"));
      return;
    }
    decide.mutate(
      { proposal: p, step: props.step, reason: reason.trim() || undefined, plan: props.step === "accept" ? plan : undefined },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t(`renewals.proposal.${props.step === "send" ? "sent" : props.step === "accept" ? "accepted" : props.step === "decline" ? "declined" : "included"}_ok`) });
          props.onClose();
        },
        onError: (err) => {
          handleProblem(t, err, {
            fields: ["reason"],
            setFieldErrors: (e) => setError(e.reason),
            onReload: () => {
              props.onClose();
              props.onReload();
            },
          });
        },
      },
    );
  };
  // Sending asks nothing: the mail goes to the customer with the proposal's link.
  if (props.step === "send") {
    return (
      <ConfirmDialog
        title={t(p.status === "sent" ? "renewals.proposal.resend" : "renewals.proposal.send") + ` · ${code}`}
        text={p.customer?.display_name ?? code}
        confirm={t(p.status === "sent" ? "renewals.proposal.resend" : "renewals.proposal.send")}
        busy={decide.isPending}
        onConfirm={go}
        onClose={props.onClose}
      />
    );
  }
  const title = t(`renewals.proposal.${props.step}Title`, { code });
  const text =
    props.step === "include"
      ? t("renewals.proposal.includeText", { reason: p.exclusion_reason ? t(`renewals.reasons.${p.exclusion_reason}`) : "" })
      : t(`renewals.proposal.${props.step}Text`);
  return (
    <ConfirmDialog title={title} text={text} confirm={t(`renewals.proposal.${props.step}`)} danger={props.step === "decline"} busy={decide.isPending} onConfirm={go} onClose={props.onClose}>
      {props.step === "accept" && (
        <Radio.Group label={t("renewals.proposal.plan")} value={plan} onChange={(v) => setPlan(v as typeof plan)}>
          <Group gap="md" mt={4}>
            <Radio value="standard" label={t("renewals.proposal.planStandard")} />
            <Radio value="early_payment" label={t("renewals.proposal.planEarly")} />
          </Group>
        </Radio.Group>
      )}
      {(props.step === "decline" || props.step === "include") && (
        <Textarea
          label={props.step === "include" ? t("renewals.proposal.reason") : t("renewals.proposal.reasonOptional")}
          withAsterisk={props.step === "include"}
          value={reason}
          onChange={(e) => {
            setReason(e.currentTarget.value);
            setError(undefined);
          }}
          error={error}
          autosize
          minRows={2}
          data-autofocus
        />
      )}
    </ConfirmDialog>
  );
}
