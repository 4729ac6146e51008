// One right transfer, step by step: what it will change (holders before and after, the day the
// old right closes and the new one opens, debts that travel with it), the signature, completion.
import { Breadcrumbs, Button, Group, Paper, Select, SimpleGrid, Stack, Stepper, Table, Text, Title } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { addDays } from "@vorlo/shared/format/periods";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useConfirmPaper, useRight, useSignatureRequest, useTransfer, useTransferStep, type Transfer } from "./api";
import { AnchorLink, Figure, Notice, StateBadge, useFormat } from "./common";
import { ConfirmDialog } from "./parts";

const STEP: Record<Transfer["status"], number> = { draft: 0, awaiting_signature: 1, completed: 3, cancelled: 0 };

export function TransferPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; transferId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useTransfer(props.api, props.marinaId, props.transferId);
  const x = q.data;
  const right = useRight(props.api, props.marinaId, x?.right_id ?? "");
  // Once completed, the old right ends the day before; the new right runs to the old last night.
  const successor = useRight(props.api, props.marinaId, x?.new_right_id ?? "");
  const phone = useMediaQuery("(max-width: 48em)");
  const action = useActionKey();
  const step = useTransferStep(props.api, props.marinaId, action);
  const [dialog, setDialog] = useState<"complete" | "cancel" | undefined>();
  const [driver, setDriver] = useState<"paper" | "otp" | "provider">("paper");
  const fail = (err: unknown) => handleProblem(t, err, { onReload: () => void q.refetch() });
  const open = x !== undefined && (x.status === "draft" || x.status === "awaiting_signature");
  const berth = right.data?.berth_code ?? "";
  const actions = open ? (
    <>
      <Button variant="default" onClick={() => setDialog("complete")}>
        {t("rights.transfer.completeByHand")}
      </Button>
      <Button variant="light" color="red" onClick={() => setDialog("cancel")}>
        {t("rights.transfer.cancel")}
      </Button>
    </>
  ) : undefined;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/rights" params={{ marina: props.slug }} search={{ tab: "transfers" }} size="sm">
          {t("rights.tabs.transfers")}
        </AnchorLink>
        {x && (
          <AnchorLink to="/$marina/rights/$rightId" params={{ marina: props.slug, rightId: x.right_id }} size="sm">
            {t("rights.right.titleOf", { berth })}
          </AnchorLink>
        )}
        <Text size="sm">{x ? fmt.date(x.effective_on) : "…"}</Text>
      </Breadcrumbs>
      <PageFrame
        title={x ? t("rights.transfer.pageTitle", { berth, date: fmt.date(x.effective_on) }) : t("rights.transfer.title")}
        marina={props.marinaName}
        actions={actions}
      >
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          x && (
            <Stack gap="md">
              <Group gap="sm">
                <StateBadge state={x.status} label={t(`rights.transferStates.${x.status}`)} testId="transfer-status" />
              </Group>
              <Stepper
                active={x.status === "cancelled" ? -1 : STEP[x.status]}
                size="sm"
                allowNextStepsSelect={false}
                orientation={phone ? "vertical" : "horizontal"}
                styles={{ stepDescription: { color: "var(--mantine-color-gray-7)" } }}
              >
                <Stepper.Step label={t("rights.transfer.stepDraft")} description={t("rights.transfer.stepDraftHint")} />
                <Stepper.Step label={t("rights.transfer.stepSign")} description={t("rights.transfer.stepSignHint")} />
                <Stepper.Step label={t("rights.transfer.stepComplete")} description={t("rights.transfer.stepCompleteHint")} />
              </Stepper>
              <Changes transfer={x} rightTo={x.new_right_id ? successor.data?.to_on : right.data?.to_on} />
              {x.status === "draft" && (
                <Paper withBorder p="sm">
                  <Stack gap="sm">
                    <Title order={2} size="h4">
                      {t("rights.transfer.signature")}
                    </Title>
                    <Text size="sm">{t("rights.transfer.signatureExplain")}</Text>
                    <Group align="flex-end" wrap="wrap">
                      <Select
                        label={t("rights.transfer.driver")}
                        data={(["paper", "otp", "provider"] as const).map((d) => ({ value: d, label: t(`rights.drivers.${d}`) }))}
                        value={driver}
                        onChange={(v) => v && setDriver(v as typeof driver)}
                        allowDeselect={false}
                        w={240}
                      />
                      <Button
                        loading={step.isPending}
                        onClick={() =>
                          step.mutate(
                            { transfer: x, step: "request-signature", driver },
                            { onSuccess: () => notifications.show({ color: "green", message: t("rights.transfer.signatureRequested") }), onError: fail },
                          )
                        }
                      >
                        {t("rights.transfer.requestSignature")}
                      </Button>
                    </Group>
                  </Stack>
                </Paper>
              )}
              {x.signature_request_id && <SignaturePanel {...props} transfer={x} />}
              {x.status === "completed" && x.new_right_id && (
                <Notice tone="green" title={t("rights.transfer.completedTitle")} role="status">
                  <Stack gap={4}>
                    <Text size="sm">{t("rights.transfer.completedExplain", { date: fmt.instant(x.completed_at) })}</Text>
                    <AnchorLink to="/$marina/rights/$rightId" params={{ marina: props.slug, rightId: x.new_right_id }} size="sm">
                      {t("rights.transfer.openNewRight")}
                    </AnchorLink>
                  </Stack>
                </Notice>
              )}
            </Stack>
          )
        )}
      </PageFrame>
      {x && dialog && (
        <ConfirmDialog
          title={t(dialog === "complete" ? "rights.transfer.completeTitle" : "rights.transfer.cancelTitle")}
          explain={t(dialog === "complete" ? "rights.transfer.completeExplain" : "rights.transfer.cancelExplain", {
            close: fmt.date(addDays(x.effective_on, -1)),
            open: fmt.date(x.effective_on),
          })}
          confirm={t(dialog === "complete" ? "rights.transfer.completeConfirm" : "rights.transfer.cancelConfirm")}
          danger={dialog === "cancel"}
          withReason={dialog === "cancel"}
          busy={step.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={(v) =>
            step.mutate(
              { transfer: x, step: dialog, reason: v.reason || undefined },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t(dialog === "complete" ? "rights.transfer.completed" : "rights.transfer.cancelled") });
                  setDialog(undefined);
                },
                onError: fail,
              },
            )
          }
        />
      )}
    </Stack>
  );
}

function holderList(list: Transfer["from_holders"]) {
  return list.map((h) => (
    <Table.Tr key={h.customer.id}>
      <Table.Td>{h.customer.display_name ?? h.customer.id}</Table.Td>
      <Table.Td ta="right">{`${h.share_millis}‰`}</Table.Td>
    </Table.Tr>
  ));
}

/** What completing the transfer does, before it does it. */
function Changes({ transfer: x, rightTo }: { transfer: Transfer; rightTo?: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Stack gap="sm">
      <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="md">
        {(["from", "to"] as const).map((side) => (
          <Stack gap={4} key={side}>
            <Title order={2} size="h4">
              {t(side === "from" ? "rights.transfer.from" : "rights.transfer.to")}
            </Title>
            <Table aria-label={t(side === "from" ? "rights.transfer.from" : "rights.transfer.to")} verticalSpacing={4} data-testid={`transfer-${side}`}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("rights.right.holder")}</Table.Th>
                  <Table.Th ta="right">{t("rights.right.share")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>{holderList(side === "from" ? x.from_holders : x.to_holders)}</Table.Tbody>
            </Table>
          </Stack>
        ))}
      </SimpleGrid>
      <Paper withBorder p="sm">
        <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
          <Figure label={t("rights.transfer.oldCloses")} value={fmt.date(addDays(x.effective_on, -1))} />
          <Figure label={t("rights.transfer.newOpens")} value={`${fmt.date(x.effective_on)} – ${fmt.date(rightTo)}`} />
          <Figure label={t("rights.transfer.price")} value={fmt.money(x.declared_price_cents)} />
          <Figure label={t("rights.transfer.takeoverFee")} value={fmt.money(x.takeover_fee_cents)} />
        </SimpleGrid>
        <Text size="sm" mt="xs">
          {t("rights.transfer.feesPolicy")}: {t(`rights.feesPolicies.${x.fees_policy}`)} · {t("rights.transfer.movesOwner")}
        </Text>
      </Paper>
      {x.requirement_issues.length > 0 && (
        <Notice tone="orange" title={t("rights.transfer.issuesTitle")} role="status">
          <Stack gap={2}>
            {x.requirement_issues.map((i, n) => (
              <Text size="sm" key={n}>
                {t(`rights.transfer.issue.${i.code}`, { amount: fmt.money(i.amount_cents), count: i.holder_installment_ids.length })}
              </Text>
            ))}
          </Stack>
        </Notice>
      )}
    </Stack>
  );
}

function SignaturePanel(props: { api: Api; marinaId: string; transfer: Transfer }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const sig = useSignatureRequest(props.api, props.marinaId, props.transfer.signature_request_id);
  const action = useActionKey();
  const confirm = useConfirmPaper(props.api, props.marinaId, action);
  const s = sig.data;
  if (sig.isPending) return <LoadingRows rows={3} />;
  if (sig.isError) return <ErrorState error={sig.error} onRetry={() => void sig.refetch()} />;
  if (!s) return null;
  const canConfirm = props.transfer.status === "awaiting_signature" && s.driver === "paper" && (s.status === "sent" || s.status === "partially_signed");
  return (
    <Paper withBorder p="sm">
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <Title order={2} size="h4">
            {t("rights.transfer.signature")}
          </Title>
          <StateBadge state={s.status} label={t(`rights.signatureStates.${s.status}`)} testId="signature-status" />
        </Group>
        <Text size="sm">
          {t(`rights.drivers.${s.driver}`)} · {t("rights.transfer.expires", { date: fmt.instant(s.expires_at) })}
        </Text>
        <Table aria-label={t("rights.transfer.signers")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("rights.transfer.signer")}</Table.Th>
              <Table.Th>{t("rights.transfer.role")}</Table.Th>
              <Table.Th>{t("rights.transfer.signerStatus")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {s.signers.map((g) => (
              <Table.Tr key={g.id}>
                <Table.Td>{g.display_name ?? g.email ?? "—"}</Table.Td>
                <Table.Td>{t(`rights.roles.${g.role}`)}</Table.Td>
                <Table.Td>{t(`rights.signerStates.${g.status}`)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        {canConfirm && (
          <Group>
            <Button
              loading={confirm.isPending}
              onClick={() =>
                confirm.mutate(
                  { id: s.id, version: s.version },
                  {
                    onSuccess: () => notifications.show({ color: "green", message: t("rights.transfer.paperConfirmed") }),
                    onError: (err) => handleProblem(t, err, { onReload: () => void sig.refetch() }),
                  },
                )
              }
            >
              {t("rights.transfer.confirmPaper")}
            </Button>
          </Group>
        )}
      </Stack>
    </Paper>
  );
}
