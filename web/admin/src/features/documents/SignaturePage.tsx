// One signature request: what is signed and through which channel, each signer with their state
// and dates, the document to sign and the signed copy; remind the signers still waiting, cancel
// the request, or record a signature made on paper with the scan of the signed sheets.
import { Anchor, Breadcrumbs, Button, Checkbox, FileInput, Group, Modal, Paper, ScrollArea, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { Link } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { SCAN_TYPES } from "@vorlo/shared/api/upload";
import { documentLink, useConfirmPaper, useSignatureRequest, useSignatureStep, type DocumentSubjectType, type SignatureRequest } from "./api";
import { SignatureBadge, SignerBadge } from "./parts";
import { RecordDocuments } from "./RecordDocuments";
import { paperSigners } from "./signers";

const OPEN_STATES: readonly SignatureRequest["status"][] = ["sent", "partially_signed"];

/** The documents' name for the kind of record a request signs. */
function documentSubject(r: Pick<SignatureRequest, "subject_type">): DocumentSubjectType {
  return r.subject_type === "rental" ? "rental_booking" : r.subject_type;
}

/** The console address of the record a request signs, where it has a page. */
export function subjectHref(slug: string, r: Pick<SignatureRequest, "subject_type" | "subject_id">): string | undefined {
  switch (r.subject_type) {
    case "contract":
      return `/admin/${slug}/contracts/${r.subject_id}`;
    case "rental":
      return `/admin/${slug}/rental/bookings/${r.subject_id}`;
    default:
      return undefined;
  }
}

export function SignaturePage(props: { api: Api; marinaId: string; marinaName: string; slug: string; signatureRequestId: string }) {
  const { t } = useTranslation();
  const q = useSignatureRequest(props.api, props.marinaId, props.signatureRequestId);
  const action = useActionKey();
  const step = useSignatureStep(props.api, props.marinaId, action);
  const [dialog, setDialog] = useState<"cancel" | "paper" | undefined>();
  const r = q.data;
  const open = r !== undefined && OPEN_STATES.includes(r.status);
  const waiting = r?.signers.some((s) => s.status === "invited") ?? false;

  const remind = () =>
    r &&
    step.mutate(
      { request: r, step: "remind" },
      {
        onSuccess: () => notifications.show({ color: "green", message: t("documents.signature.reminded") }),
        onError: (err) => handleProblem(t, err, { onReload: () => void q.refetch() }),
      },
    );

  const actions =
    r && open ? (
      <>
        {r.driver !== "paper" && waiting && (
          <Button onClick={remind} loading={step.isPending && step.variables?.step === "remind"}>
            {t("documents.signature.remind")}
          </Button>
        )}
        {paperSigners(r).length > 0 && (
          <Button variant={r.driver === "paper" ? "filled" : "default"} onClick={() => setDialog("paper")}>
            {t("documents.signature.paper")}
          </Button>
        )}
        <Button color="red" variant="light" onClick={() => setDialog("cancel")}>
          {t("documents.signature.cancel")}
        </Button>
      </>
    ) : undefined;

  const title = r ? t("documents.signature.titleOf", { subject: t(`documents.subjects.${r.subject_type}`) }) : t("documents.signature.title");
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <Anchor component={Link} to="/$marina/contracts" params={{ marina: props.slug } as never} size="sm">
          {t("areas.contracts.title")}
        </Anchor>
        <Anchor component={Link} to="/$marina/contracts/signatures" params={{ marina: props.slug } as never} size="sm">
          {t("documents.signatures.title")}
        </Anchor>
        <Text size="sm">{r ? t(`documents.subjects.${r.subject_type}`) : "…"}</Text>
      </Breadcrumbs>
      <PageFrame title={title} marina={props.marinaName} actions={actions}>
        {q.isPending ? (
          <LoadingRows rows={8} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          r && <RequestBody api={props.api} marinaId={props.marinaId} slug={props.slug} request={r} />
        )}
      </PageFrame>
      {r && dialog === "cancel" && (
        <ConfirmDialog
          title={t("documents.signature.cancelTitle")}
          text={t("documents.signature.cancelText")}
          confirm={t("documents.signature.cancelConfirm")}
          danger
          busy={step.isPending}
          onClose={() => setDialog(undefined)}
          onConfirm={() =>
            step.mutate(
              { request: r, step: "cancel" },
              {
                onSuccess: () => {
                  setDialog(undefined);
                  notifications.show({ color: "green", message: t("documents.signature.cancelled") });
                },
                onError: (err) => {
                  setDialog(undefined);
                  handleProblem(t, err, { onReload: () => void q.refetch() });
                },
              },
            )
          }
        />
      )}
      {r && dialog === "paper" && <PaperDialog api={props.api} marinaId={props.marinaId} request={r} onClose={() => setDialog(undefined)} onReload={() => void q.refetch()} />}
    </Stack>
  );
}

function Fact({ label, children, testId }: { label: string; children: ReactNode; testId?: string }) {
  return (
    <Stack gap={0} data-testid={testId}>
      <Text size="xs" c="gray.7">
        {label}
      </Text>
      <Text size="sm" component="div">
        {children}
      </Text>
    </Stack>
  );
}

function PdfButton({ api, marinaId, documentId, label }: { api: Api; marinaId: string; documentId: string; label: string }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  return (
    <Button
      size="compact-sm"
      variant="default"
      loading={busy}
      onClick={async () => {
        const tab = window.open("about:blank", "_blank");
        setBusy(true);
        try {
          const link = await documentLink(api, marinaId, documentId);
          if (tab) tab.location.href = link.url;
          else window.location.assign(link.url);
        } catch (err) {
          tab?.close();
          handleProblem(t, err);
        } finally {
          setBusy(false);
        }
      }}
    >
      {label}
    </Button>
  );
}

function RequestBody({ api, marinaId, slug, request: r }: { api: Api; marinaId: string; slug: string; request: SignatureRequest }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const href = subjectHref(slug, r);
  return (
    <Stack gap="md">
      <Paper withBorder p="sm">
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
          <Fact label={t("documents.signature.state")}>
            <SignatureBadge status={r.status} testId="signature-state" />
          </Fact>
          <Fact label={t("documents.signature.channel")}>{t(`documents.drivers.${r.driver}`)}</Fact>
          <Fact label={t("documents.signature.order")}>{t(`documents.orderModes.${r.order_mode}`)}</Fact>
          <Fact label={t("documents.signature.created")}>{fmt.instant(r.created_at)}</Fact>
          <Fact label={t("documents.signature.expires")}>{fmt.instant(r.expires_at)}</Fact>
          {r.completed_at && <Fact label={t("documents.signature.completed")}>{fmt.instant(r.completed_at)}</Fact>}
          {r.last_reminder_at && <Fact label={t("documents.signature.lastReminder")}>{fmt.instant(r.last_reminder_at)}</Fact>}
        </SimpleGrid>
        <Group gap="sm" mt="sm" wrap="wrap">
          {href && (
            <Anchor href={href} size="sm">
              {t("documents.signature.subjectLink")}
            </Anchor>
          )}
          <PdfButton api={api} marinaId={marinaId} documentId={r.document_id} label={t("documents.signature.document")} />
          {r.signed_document_id && <PdfButton api={api} marinaId={marinaId} documentId={r.signed_document_id} label={t("documents.signature.signedDocument")} />}
        </Group>
      </Paper>
      <Stack gap={6}>
        <Title order={2} size="h4">
          {t("documents.signature.signers")}
        </Title>
        <ScrollArea type="auto" viewportProps={{ tabIndex: 0, role: "region", "aria-label": t("documents.signature.signers") }}>
          <Table striped withTableBorder miw={560} aria-label={t("documents.signature.signers")}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("documents.signature.signer")}</Table.Th>
                <Table.Th>{t("documents.signature.role")}</Table.Th>
                <Table.Th>{t("documents.signature.state")}</Table.Th>
                <Table.Th>{t("documents.signature.invited")}</Table.Th>
                <Table.Th>{t("documents.signature.opened")}</Table.Th>
                <Table.Th>{t("documents.signature.signed")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {[...r.signers]
                .sort((a, b) => a.seq - b.seq)
                .map((s) => (
                  <Table.Tr key={s.id} data-testid={`signer-${s.seq}`}>
                    <Table.Td>
                      <Text size="sm">{s.display_name ?? "—"}</Text>
                      {s.email && (
                        <Text size="xs" c="gray.7">
                          {s.email}
                        </Text>
                      )}
                    </Table.Td>
                    <Table.Td>{t(`documents.roles.${s.role}`)}</Table.Td>
                    <Table.Td>
                      <Group gap={4}>
                        <SignerBadge status={s.status} />
                        {s.has_paper_scan && (
                          <Text size="xs" c="gray.7">
                            {t("documents.signature.paperScan")}: {t("documents.signature.hasScan")}
                          </Text>
                        )}
                      </Group>
                    </Table.Td>
                    <Table.Td>{fmt.instant(s.invited_at)}</Table.Td>
                    <Table.Td>{fmt.instant(s.opened_at)}</Table.Td>
                    <Table.Td>{fmt.instant(s.signed_at ?? s.declined_at)}</Table.Td>
                  </Table.Tr>
                ))}
            </Table.Tbody>
          </Table>
        </ScrollArea>
      </Stack>
      <RecordDocuments api={api} marinaId={marinaId} subjectType={documentSubject(r)} subjectId={r.subject_id} />
    </Stack>
  );
}

function PaperDialog(props: { api: Api; marinaId: string; request: SignatureRequest; onClose: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const upload = useActionKey();
  const confirmKey = useActionKey();
  const confirm = useConfirmPaper(props.api, props.marinaId, upload, confirmKey);
  const pending = paperSigners(props.request);
  const [file, setFile] = useState<File | null>(null);
  const [signerIds, setSignerIds] = useState<string[]>(pending.map((s) => s.id));
  const [errors, setErrors] = useState<Record<string, string>>({});

  const submit = () => {
    const e: Record<string, string> = {};
    if (file !== null && !(SCAN_TYPES as readonly string[]).includes(file.type)) e.file = t("documents.signature.paperBadType");
    if (signerIds.length === 0) e.signer_ids = t("documents.signature.paperNeedsSigner");
    setErrors(e);
    if (Object.keys(e).length > 0) return;
    confirm.mutate(
      { request: props.request, file, signerIds },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("documents.signature.paperDone") });
          props.onClose();
        },
        onError: (err) => {
          if (problemOf(err).type === "paper_scan_required") {
            setErrors({ file: t("documents.signature.paperScanRequired") });
            return;
          }
          handleProblem(t, err, {
            fields: ["paper_scan_file_id", "signer_ids"],
            setFieldErrors: (fe) => setErrors({ file: fe.paper_scan_file_id ?? "", signer_ids: fe.signer_ids ?? "" }),
            onReload: () => {
              props.onClose();
              props.onReload();
            },
          });
        },
      },
    );
  };

  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("documents.signature.paperTitle")} centered>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Text size="sm">{t("documents.signature.paperText")}</Text>
        <FileInput label={t("documents.signature.paperFile")} accept={SCAN_TYPES.join(",")} value={file} onChange={setFile} clearable clearButtonProps={{ "aria-label": t("documents.settings.remove") }} error={errors.file || undefined} />
        <Checkbox.Group label={t("documents.signature.paperSigners")} value={signerIds} onChange={setSignerIds} error={errors.signer_ids || undefined} withAsterisk>
          <Stack gap={6} mt={6}>
            {pending.map((s) => (
              <Checkbox key={s.id} value={s.id} label={`${s.display_name ?? "—"} · ${t(`documents.roles.${s.role}`)}`} />
            ))}
          </Stack>
        </Checkbox.Group>
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("documents.settings.cancel")}
          </Button>
          <Button type="submit" loading={confirm.isPending}>
            {t("documents.signature.paperConfirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
