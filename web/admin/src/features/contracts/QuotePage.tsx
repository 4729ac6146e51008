// One quote: who and what it is for, its options with the server's prices, its timeline; send it
// (by mail, or marked sent by hand), accept an option on the customer's behalf or decline it.
import { Anchor, Breadcrumbs, Button, Checkbox, Group, Paper, Radio, SimpleGrid, Stack, Table, Text, Textarea, Timeline, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAcceptQuote, useDeclineQuote, useGeneratedDocuments, useQuote, useSendQuote, type Quote } from "./api";
import { ActionDialog, Refusal } from "./ContractDialogs";
import { AnchorLink, Figure, StateBadge, useFormat } from "./common";

export function QuotePage(props: { api: Api; marinaId: string; marinaName: string; slug: string; quoteId: string }) {
  const { t } = useTranslation();
  const q = useQuote(props.api, props.marinaId, props.quoteId);
  const quote = q.data;
  const [dialog, setDialog] = useState<"accept" | "decline" | undefined>();
  const sendKey = useActionKey();
  const send = useSendQuote(props.api, props.marinaId, sendKey);
  const [sent, setSent] = useState<{ message?: string; manual: boolean } | undefined>();
  const title = quote ? t("contracts.quote.titleOf", { code: quote.code }) : t("contracts.quote.title");
  const open = quote !== undefined && (quote.status === "draft" || quote.status === "sent");
  const doSend = (manual: boolean) =>
    quote &&
    send.mutate(
      { quote, manual },
      {
        onSuccess: (r) => {
          setSent({ message: r.message_id, manual });
          notifications.show({ color: "green", message: t(manual ? "contracts.quote.markedSent" : "contracts.quote.sentMail", { code: quote.code }) });
        },
      },
    );
  const actions = open ? (
    <>
      <Button onClick={() => doSend(false)} loading={send.isPending && send.variables?.manual === false}>
        {quote.status === "sent" ? t("contracts.quote.resend") : t("contracts.quote.send")}
      </Button>
      {quote.status === "draft" && (
        <Button variant="default" onClick={() => doSend(true)} loading={send.isPending && send.variables?.manual === true}>
          {t("contracts.quote.markSent")}
        </Button>
      )}
      <Button variant="default" onClick={() => setDialog("accept")}>
        {t("contracts.quote.accept")}
      </Button>
      <Button variant="light" color="red" onClick={() => setDialog("decline")}>
        {t("contracts.quote.decline")}
      </Button>
    </>
  ) : undefined;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/contracts" params={{ marina: props.slug }} search={{ tab: "quotes" }} size="sm">
          {t("areas.contracts.title")}
        </AnchorLink>
        <Text size="sm">{quote?.code ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={title} marina={props.marinaName} actions={actions}>
        <Refusal error={send.error} />
        {sent && (
          <Text size="sm" c="green.9" role="status" data-testid="quote-sent">
            {sent.manual ? t("contracts.quote.markedSentHint") : t("contracts.quote.sentHint", { id: sent.message ?? "—" })}
          </Text>
        )}
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          quote && <QuoteBody api={props.api} marinaId={props.marinaId} quote={quote} slug={props.slug} />
        )}
      </PageFrame>
      {quote && dialog === "accept" && <AcceptDialog api={props.api} marinaId={props.marinaId} slug={props.slug} quote={quote} onClose={() => setDialog(undefined)} />}
      {quote && dialog === "decline" && <DeclineDialog api={props.api} marinaId={props.marinaId} quote={quote} onClose={() => setDialog(undefined)} />}
    </Stack>
  );
}

function QuoteBody({ api, marinaId, quote: q, slug }: { api: Api; marinaId: string; quote: Quote; slug: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const docs = useGeneratedDocuments(api, marinaId, "quote", q.id);
  const events: { key: string; at: string; text: string }[] = [{ key: "created", at: q.created_at, text: t("contracts.quote.timeline.created") }];
  if (q.sent_at) events.push({ key: "sent", at: q.sent_at, text: t("contracts.quote.timeline.sent") });
  if (q.decided_at)
    events.push({
      key: "decided",
      at: q.decided_at,
      text: q.status === "accepted" ? t("contracts.quote.timeline.accepted") : t("contracts.quote.timeline.declined", { reason: q.decline_reason ?? "" }),
    });
  if (q.status === "expired") events.push({ key: "expired", at: q.expires_at, text: t("contracts.quote.timeline.expired") });
  return (
    <Stack gap="md">
      <Paper withBorder p="sm">
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
          <Figure label={t("contracts.common.state")} value={<StateBadge state={q.status} label={t(`contracts.quoteStates.${q.status}`)} />} testId="quote-state" />
          <Figure
            label={t("contracts.common.customer")}
            value={
              <AnchorLink to="/$marina/registry/customers/$customerId" params={{ marina: slug, customerId: q.customer.id }}>
                {q.customer.display_name ?? q.customer.id}
              </AnchorLink>
            }
          />
          <Figure
            label={t("contracts.common.vessel")}
            value={
              <AnchorLink to="/$marina/registry/vessels/$vesselId" params={{ marina: slug, vesselId: q.vessel.id }}>
                {q.vessel.name}
              </AnchorLink>
            }
          />
          <Figure label={t("contracts.common.period")} value={`${fmt.date(q.starts_on)} – ${fmt.date(q.ends_on)}`} />
          <Figure label={t("contracts.common.term")} value={q.term ? t(`contracts.terms.${q.term}`) : t("contracts.kinds.transit")} />
          <Figure label={t("contracts.quote.validUntil")} value={fmt.date(q.valid_until)} />
        </SimpleGrid>
        {q.contract_id && (
          <Text size="sm" mt="xs">
            <AnchorLink to="/$marina/contracts/$contractId" params={{ marina: slug, contractId: q.contract_id }}>
              {t("contracts.quote.openContract")}
            </AnchorLink>
          </Text>
        )}
      </Paper>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("contracts.quote.options")}
        </Title>
        <Table aria-label={t("contracts.quote.options")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("contracts.quote.option")}</Table.Th>
              <Table.Th>{t("contracts.common.berth")}</Table.Th>
              <Table.Th visibleFrom="sm">{t("contracts.common.nights")}</Table.Th>
              <Table.Th ta="right">{t("contracts.common.deposit")}</Table.Th>
              <Table.Th ta="right">{t("contracts.common.total")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {q.options.map((o) => (
              <Table.Tr key={o.id} data-testid="quote-option">
                <Table.Td>
                  {o.seq}. {o.label}
                  {q.accepted_option_id === o.id && (
                    <Text span size="xs" fw={600} c="green.9">
                      {" "}
                      ✓ {t("contracts.quote.chosen")}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>{o.placements.map((p) => p.resource_code ?? p.resource_id).join(" → ")}</Table.Td>
                <Table.Td visibleFrom="sm">{o.placements.map((p) => `${fmt.date(p.first_night)} – ${fmt.date(p.last_night)}`).join(", ")}</Table.Td>
                <Table.Td ta="right">{fmt.money(o.deposit_cents)}</Table.Td>
                <Table.Td ta="right" fw={600}>
                  {fmt.money(o.total_cents)}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Stack>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("contracts.contract.documents")}
        </Title>
        {(docs.data?.items ?? []).length === 0 ? (
          <Text size="sm" c="gray.7">
            {t("contracts.quote.noDocument")}
          </Text>
        ) : (
          <Group gap="md">
            {(docs.data?.items ?? []).map((d) => (
              <Anchor key={d.id} size="sm" href={`/api/admin/v1/marinas/${marinaId}/generated-documents/${d.id}/file`} target="_blank">
                {t("contracts.quote.document", { at: fmt.instant(d.created_at) })}
              </Anchor>
            ))}
          </Group>
        )}
      </Stack>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("contracts.contract.history")}
        </Title>
        <Timeline active={events.length - 1} bulletSize={12} lineWidth={2}>
          {events.map((e) => (
            <Timeline.Item key={e.key} title={e.text}>
              <Text size="xs" c="gray.7">
                {fmt.instant(e.at)}
              </Text>
            </Timeline.Item>
          ))}
        </Timeline>
      </Stack>
    </Stack>
  );
}

function AcceptDialog({ api, marinaId, slug, quote, onClose }: { api: Api; marinaId: string; slug: string; quote: Quote; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const key = useActionKey();
  const accept = useAcceptQuote(api, marinaId, key);
  const [option, setOption] = useState(quote.options[0]?.id ?? "");
  const [activate, setActivate] = useState(false);
  return (
    <ActionDialog
      title={t("contracts.quote.acceptTitle", { code: quote.code })}
      onClose={onClose}
      confirm={t("contracts.quote.acceptConfirm")}
      busy={accept.isPending}
      error={accept.error}
      disabled={option === ""}
      onConfirm={() =>
        accept.mutate(
          { quote, body: { option_id: option, activate } },
          {
            onSuccess: (r) => {
              notifications.show({ color: "green", message: t("contracts.quote.accepted", { code: r.contract.code }) });
              onClose();
              void navigate({ to: "/$marina/contracts/$contractId", params: { marina: slug, contractId: r.contract.id } });
            },
          },
        )
      }
    >
      <Text size="sm">{t("contracts.quote.acceptBody")}</Text>
      <Radio.Group value={option} onChange={setOption} label={t("contracts.quote.option")} required>
        <Stack gap={6} mt={4}>
          {quote.options.map((o) => (
            <Radio key={o.id} value={o.id} label={`${o.seq}. ${o.label} · ${fmt.money(o.total_cents)}`} />
          ))}
        </Stack>
      </Radio.Group>
      <Checkbox label={t("contracts.quote.activateNow")} checked={activate} onChange={(e) => setActivate(e.currentTarget.checked)} />
    </ActionDialog>
  );
}

function DeclineDialog({ api, marinaId, quote, onClose }: { api: Api; marinaId: string; quote: Quote; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const decline = useDeclineQuote(api, marinaId, key);
  const [reason, setReason] = useState("");
  return (
    <ActionDialog
      title={t("contracts.quote.declineTitle", { code: quote.code })}
      onClose={onClose}
      confirm={t("contracts.quote.declineConfirm")}
      danger
      busy={decline.isPending}
      error={decline.error}
      onConfirm={() =>
        decline.mutate(
          { quote, reason: reason.trim() },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.quote.declined", { code: quote.code }) });
              onClose();
            },
          },
        )
      }
    >
      <Text size="sm">{t("contracts.quote.declineBody")}</Text>
      <Textarea label={t("contracts.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} autosize minRows={2} />
    </ActionDialog>
  );
}
