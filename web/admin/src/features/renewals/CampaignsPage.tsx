// The renewal campaigns of the marina: their state and how their proposals stand, and the form
// that starts a new one as a draft.
import { Anchor, Breadcrumbs, Button, Checkbox, Group, Paper, SegmentedControl, Select, SimpleGrid, Stack, Text, TextInput, Textarea, Modal } from "@mantine/core";
import { Link, useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCampaigns, useCreateCampaign, type Campaign, type CampaignInput } from "./api";
import { CampaignBadge, PriceListSelect } from "./parts";
import { CAMPAIGN_STATES, type CampaignsSearch } from "./search";

const TERMS = ["annual", "seasonal", "monthly", "period"] as const;

export function CampaignsPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  search: CampaignsSearch;
  setSearch: (patch: Partial<CampaignsSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const [creating, setCreating] = useState(false);
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.status ?? "");
  const list = useCampaigns(props.api, props.marinaId, props.search.status, pages.cursor);
  const open = (c: Campaign) =>
    void navigate({ to: "/$marina/contracts/renewals/$campaignId", params: { marina: props.slug, campaignId: c.id } });

  const columns: Column<Campaign>[] = [
    { id: "name", header: t("renewals.campaigns.name"), cell: (c) => c.name },
    { id: "status", header: t("renewals.campaigns.status"), cell: (c) => <CampaignBadge status={c.status} /> },
    { id: "deadline", header: t("renewals.campaigns.deadline"), cell: (c) => fmt.date(c.deadline_on) },
    {
      id: "progress",
      header: t("renewals.campaigns.progress"),
      wide: true,
      cell: (c) =>
        t("renewals.campaigns.progressOf", {
          sent: c.counts.sent ?? 0,
          accepted: (c.counts.accepted ?? 0) + (c.counts.signed ?? 0) + (c.counts.completed ?? 0),
          declined: c.counts.declined ?? 0,
        }),
    },
    { id: "created", header: t("renewals.campaigns.created"), cell: (c) => fmt.date(c.created_at), wide: true },
  ];

  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <Anchor component={Link} to="/$marina/contracts" params={{ marina: props.slug } as never} size="sm">
          {t("areas.contracts.title")}
        </Anchor>
        <Text size="sm">{t("renewals.title")}</Text>
      </Breadcrumbs>
      <PageFrame
        title={t("renewals.title")}
        intro={t("renewals.intro")}
        marina={props.marinaName}
        actions={
          <>
            <Button variant="default" component={Link} to="/$marina/contracts/signatures" params={{ marina: props.slug } as never}>
              {t("renewals.signaturesLink")}
            </Button>
            <Button onClick={() => setCreating(true)}>{t("renewals.campaigns.create")}</Button>
          </>
        }
      >
        <Paper withBorder p="sm" component="form" role="search" aria-label={t("renewals.campaigns.filters")} onSubmit={(e) => e.preventDefault()}>
          <Select
            label={t("renewals.campaigns.status")}
            data={CAMPAIGN_STATES.map((s) => ({ value: s, label: t(`renewals.campaignStates.${s}`) }))}
            value={props.search.status ?? null}
            onChange={(v) => props.setSearch({ status: (v ?? undefined) as CampaignsSearch["status"] })}
            clearable
            placeholder={t("renewals.campaigns.all")}
            w={200}
          />
        </Paper>
        <DataTable
          label={t("renewals.campaigns.table")}
          columns={columns}
          rows={list.data?.items}
          rowKey={(c) => c.id}
          loading={list.isPending}
          error={list.error ?? undefined}
          onRetry={() => void list.refetch()}
          onOpen={open}
          rowName={(c) => t("renewals.campaigns.openOf", { name: c.name })}
          rowTone={(c) => (c.status === "discarded" || c.status === "closed" ? "muted" : undefined)}
          empty={{
            title: t("renewals.campaigns.empty"),
            hint: t("renewals.campaigns.emptyHint"),
            action: <Button onClick={() => setCreating(true)}>{t("renewals.campaigns.create")}</Button>,
          }}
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
      </PageFrame>
      {creating && <CreateCampaignDialog api={props.api} marinaId={props.marinaId} onClose={() => setCreating(false)} onDone={open} />}
    </Stack>
  );
}

const FIELDS = ["name", "deadline_on", "target_starts_on", "target_starts_rule", "price_list_id", "message", "filter", "filter.terms", "filter.ends_from", "filter.ends_to"] as const;

function CreateCampaignDialog(props: { api: Api; marinaId: string; onClose: () => void; onDone: (c: Campaign) => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateCampaign(props.api, props.marinaId, action);
  const [name, setName] = useState("");
  const [deadline, setDeadline] = useState("");
  const [rule, setRule] = useState<"next_term" | "fixed">("next_term");
  const [startsOn, setStartsOn] = useState("");
  const [priceList, setPriceList] = useState<string | undefined>();
  const [endsFrom, setEndsFrom] = useState("");
  const [endsTo, setEndsTo] = useState("");
  const [terms, setTerms] = useState<string[]>([]);
  const [message, setMessage] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const clear = (field: string) => setErrors(({ [field]: _gone, ...rest }) => rest);

  const submit = () => {
    const missing: Record<string, string> = {};
    if (name.trim() === "") missing.name = t("renewals.form.required");
    if (deadline === "") missing.deadline_on = t("renewals.form.required");
    if (rule === "fixed" && startsOn === "") missing.target_starts_on = t("renewals.form.required");
    setErrors(missing);
    if (Object.keys(missing).length > 0) return;
    const filter: CampaignInput["filter"] = {};
    if (endsFrom) filter.ends_from = endsFrom;
    if (endsTo) filter.ends_to = endsTo;
    if (terms.length) filter.terms = terms as (typeof TERMS)[number][];
    const body: CampaignInput = {
      name: name.trim(),
      deadline_on: deadline,
      target_starts_rule: rule,
      filter,
      ...(rule === "fixed" ? { target_starts_on: startsOn } : {}),
      ...(priceList ? { price_list_id: priceList } : {}),
      ...(message.trim() ? { message: message.trim() } : {}),
    };
    create.mutate(body, {
      onSuccess: (c) => {
        props.onClose();
        props.onDone(c);
      },
      onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: setErrors }),
    });
  };

  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("renewals.form.title")} size="lg" centered>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <TextInput label={t("renewals.form.name")} placeholder={t("renewals.form.namePlaceholder")} value={name} onChange={(e) => { setName(e.currentTarget.value); clear("name"); }} withAsterisk error={errors.name} data-autofocus maxLength={120} />
        <TextInput type="date" label={t("renewals.form.deadline")} value={deadline} onChange={(e) => { setDeadline(e.currentTarget.value); clear("deadline_on"); }} withAsterisk error={errors.deadline_on} />
        <Stack gap={4}>
          <Text size="sm" fw={500} id="renewal-starts-rule">
            {t("renewals.form.startsRule")}
          </Text>
          <SegmentedControl
            aria-labelledby="renewal-starts-rule"
            value={rule}
            onChange={(v) => setRule(v as typeof rule)}
            data={[
              { value: "next_term", label: t("renewals.form.nextTerm") },
              { value: "fixed", label: t("renewals.form.fixed") },
            ]}
          />
          {rule === "fixed" && (
            <TextInput type="date" label={t("renewals.form.startsOn")} value={startsOn} onChange={(e) => { setStartsOn(e.currentTarget.value); clear("target_starts_on"); }} withAsterisk error={errors.target_starts_on} />
          )}
        </Stack>
        <PriceListSelect api={props.api} marinaId={props.marinaId} label={t("renewals.form.priceList")} description={t("renewals.form.priceListHint")} value={priceList} onChange={setPriceList} />
        <Paper withBorder p="sm">
          <Stack gap="xs">
            <Text size="sm" fw={600}>
              {t("renewals.form.selection")}
            </Text>
            <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
              <TextInput type="date" label={t("renewals.form.endsFrom")} value={endsFrom} onChange={(e) => setEndsFrom(e.currentTarget.value)} error={errors["filter.ends_from"]} />
              <TextInput type="date" label={t("renewals.form.endsTo")} value={endsTo} onChange={(e) => setEndsTo(e.currentTarget.value)} error={errors["filter.ends_to"]} />
            </SimpleGrid>
            <Checkbox.Group label={t("renewals.form.terms")} description={t("renewals.form.termsHint")} value={terms} onChange={setTerms} error={errors["filter.terms"] ?? errors.filter}>
              <Group gap="md" mt={6}>
                {TERMS.map((x) => (
                  <Checkbox key={x} value={x} label={t(`renewals.terms.${x}`)} />
                ))}
              </Group>
            </Checkbox.Group>
          </Stack>
        </Paper>
        <Textarea label={t("renewals.form.message")} value={message} onChange={(e) => setMessage(e.currentTarget.value)} autosize minRows={3} maxRows={8} maxLength={4000} error={errors.message} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("renewals.form.cancel")}
          </Button>
          <Button type="submit" loading={create.isPending}>
            {t("renewals.form.create")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
