// One yard quote: its lines and totals, and what the office does with it — recompute it on
// today's prices, send it (by mail, or as a link to hand over), accept it into a work order or
// record the customer's refusal, and download its PDF.
import { Anchor, Breadcrumbs, Button, CopyButton, Group, Modal, Paper, Radio, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useQuote, useQuoteAction, type QuoteAction, type YardQuote } from "./api";
import { Figure, StateBadge, useFormat, FORM_CONTRAST } from "./common";
import { IssueList, QuoteLinesTable, QuoteTotals } from "./QuoteLines";

export function QuotePage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  quoteId: string;
  manager: boolean;
  onBack: () => void;
  openOrder: (id: string) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const quote = useQuote(props.api, props.marinaId, props.quoteId);
  const act = useQuoteAction(props.api, props.marinaId);
  const [sending, setSending] = useState(false);
  const [declining, setDeclining] = useState(false);
  const [link, setLink] = useState<string>();
  const q = quote.data;
  const title = q ? t("yard.quote.title", { number: q.number }) : t("yard.quote.titleLoading");

  const run = (action: QuoteAction, extra: { reason?: string; manual?: boolean } = {}) => {
    if (!q) return;
    act.mutate(
      { quote: q, action, ...extra },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: t(`yard.quote.done.${action}`) });
          if ("link_url" in r && r.link_url) setLink(r.link_url);
          if ("work_order_id" in r && r.work_order_id) props.openOrder(r.work_order_id);
        },
        onError: (err) => handleProblem(t, err, { onReload: () => void quote.refetch() }),
      },
    );
  };

  const open = q !== undefined && (q.status === "draft" || q.status === "sent");
  return (
    <PageFrame
      title={title}
      marina={props.marinaName}
      intro={
        <Breadcrumbs>
          <Anchor component="button" type="button" size="sm" onClick={props.onBack}>
            {t("yard.tabs.quotes")}
          </Anchor>
          <Text size="sm">{q?.number ?? "…"}</Text>
        </Breadcrumbs>
      }
      actions={
        q && (
          <>
            <Button component="a" variant="default" href={`/api/admin/v1/marinas/${props.marinaId}/yard/quotes/${q.id}/pdf`} target="_blank" rel="noopener">
              {t("yard.quote.pdf")}
            </Button>
            {props.manager && open && (
              <>
                <Button variant="default" onClick={() => run("recompute")} loading={act.isPending && act.variables.action === "recompute"}>
                  {t("yard.quote.recompute")}
                </Button>
                <Button variant="default" onClick={() => setSending(true)}>
                  {t("yard.quote.send")}
                </Button>
                <Button variant="default" color="red" onClick={() => setDeclining(true)}>
                  {t("yard.quote.decline")}
                </Button>
                <Button onClick={() => run("accept")} disabled={q.blocking} loading={act.isPending && act.variables.action === "accept"}>
                  {t("yard.quote.accept")}
                </Button>
              </>
            )}
            {q.work_order_id && (
              <Button variant="light" onClick={() => props.openOrder(q.work_order_id!)}>
                {t("yard.quote.openOrder")}
              </Button>
            )}
          </>
        )
      }
    >
      <div style={FORM_CONTRAST}>
      {quote.isPending ? (
        <LoadingRows rows={8} />
      ) : quote.isError ? (
        <ErrorState error={quote.error} onRetry={() => void quote.refetch()} />
      ) : (
        <QuoteBody q={quote.data} fmt={fmt} link={link} />
      )}
      <SendDialog
        opened={sending}
        onClose={() => setSending(false)}
        onSend={(manual) => {
          setSending(false);
          run("send", { manual });
        }}
      />
      <DeclineDialog
        opened={declining}
        onClose={() => setDeclining(false)}
        onDecline={(reason) => {
          setDeclining(false);
          run("decline", { reason });
        }}
      />
      </div>
    </PageFrame>
  );
}

function QuoteBody({ q, fmt, link }: { q: YardQuote; fmt: ReturnType<typeof useFormat>; link: string | undefined }) {
  const { t } = useTranslation();
  return (
    <Stack gap="md">
      <Group gap="xl" wrap="wrap">
        <Figure label={t("yard.common.status")} value={<StateBadge state={q.status} label={t(`yard.quoteStates.${q.status}`)} testId="quote-status" />} />
        <Figure label={t("yard.quote.kind")} value={t(`yard.quoteKinds.${q.kind}`)} />
        <Figure label={t("yard.quote.quotedOn")} value={fmt.date(q.quoted_on)} />
        <Figure label={t("yard.quote.validUntil")} value={fmt.date(q.valid_until)} />
        <Figure label={t("yard.quote.billingMode")} value={t(`yard.billingModes.${q.billing_mode}`)} />
        {q.sent_at && <Figure label={t("yard.quote.sentAt")} value={fmt.date(q.sent_at)} />}
        {q.decline_reason && <Figure label={t("yard.quote.declineReason")} value={q.decline_reason} />}
      </Group>
      {link && (
        <Paper withBorder p="sm">
          <Group gap="xs" wrap="nowrap">
            <TextInput label={t("yard.quote.publicLink")} value={link} readOnly style={{ flex: 1 }} data-testid="quote-link" />
            <CopyButton value={link}>
              {({ copied, copy }) => (
                <Button variant="default" onClick={copy} mt={24}>
                  {copied ? t("yard.common.copied") : t("yard.common.copy")}
                </Button>
              )}
            </CopyButton>
          </Group>
        </Paper>
      )}
      <IssueList issues={q.issues} />
      <Title order={2} size="h4">
        {t("yard.quote.lines")}
      </Title>
      <QuoteLinesTable lines={q.lines} label={t("yard.quote.lines")} />
      <QuoteTotals totals={q.totals} />
      {q.notes !== "" && (
        <Text size="sm">
          {t("yard.quote.notes")}: {q.notes}
        </Text>
      )}
    </Stack>
  );
}

function SendDialog(props: { opened: boolean; onClose: () => void; onSend: (manual: boolean) => void }) {
  const { t } = useTranslation();
  const [how, setHow] = useState("mail");
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("yard.quote.sendTitle")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          props.onSend(how === "link");
        }}
      >
        <Stack>
          <Radio.Group value={how} onChange={setHow} label={t("yard.quote.sendHow")}>
            <Stack gap={6} mt={6}>
              <Radio value="mail" label={t("yard.quote.sendMail")} />
              <Radio value="link" label={t("yard.quote.sendLink")} />
            </Stack>
          </Radio.Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit">{t("yard.quote.send")}</Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function DeclineDialog(props: { opened: boolean; onClose: () => void; onDecline: (reason: string) => void }) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("yard.quote.declineTitle")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          props.onDecline(reason.trim());
        }}
      >
        <Stack>
          <Text size="sm">{t("yard.quote.declineWarning")}</Text>
          <TextInput label={t("yard.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} maxLength={500} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red">
              {t("yard.quote.decline")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
