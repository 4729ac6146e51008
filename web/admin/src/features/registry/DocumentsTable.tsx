// The documents of a customer or a vessel: type and number, expiry read against the marina's day,
// who verified each one and when, its file (preview, download), and per row the edit, the
// verification and the removal.
import { ActionIcon, Badge, Button, Group, Image, Menu, Modal, Stack, Table, Text, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconCircleCheck, IconCircleX, IconDots, IconDownload, IconEye, IconPencil, IconTrash } from "@tabler/icons-react";
import { useMemo, useState } from "react";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState } from "@vorlo/shared/ui/states";
import { documentFileUrl, type RegistryDocument, type Scope } from "./api";
import { registryPageTexts } from "./catalogue.pages";
import { EditDocumentDialog } from "./DocumentDialog";
import { expiryState, type ExpiryState } from "./documentFields";
import { useDeleteDocument, useDocumentMark, useMarinaTimeZone, useVerifyDocument } from "./documentsApi";
import { useMembers } from "./officeApi";
import { ConfirmDialog, ScrollTable } from "./parts";

const EXPIRY_COLOR: Partial<Record<ExpiryState, string>> = { expired: "red.9", expiring: "yellow.4" };

export function DocumentsTable({
  scope,
  documents,
  canWrite = false,
  canAudit = false,
}: {
  scope: Scope;
  documents: readonly RegistryDocument[];
  canWrite?: boolean;
  /** Whether the user reads the audit log, where the verification marks are kept. */
  canAudit?: boolean;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const [shown, setShown] = useState<{ url: string; name: string } | undefined>();
  const [editing, setEditing] = useState<RegistryDocument | undefined>();
  const [removing, setRemoving] = useState<RegistryDocument | undefined>();
  const zone = useMarinaTimeZone(scope);
  const today = zone.data ? todayIn(zone.data) : undefined;
  const members = useMembers(scope);
  const nameOf = useMemo(() => new Map((members.data?.items ?? []).map((m) => [m.user_id, m.name || m.email])), [members.data]);
  const remove = useDeleteDocument(scope);
  const verify = useVerifyDocument(scope);
  if (documents.length === 0) return <EmptyState title={t("registry.customer.noDocuments")} />;
  const download = async (d: RegistryDocument) => {
    try {
      const link = await documentFileUrl(scope, d.id);
      window.open(link.url, "_blank", "noopener");
    } catch (err) {
      handleProblem(t, err);
    }
  };
  // Images are shown here; a PDF opens in the browser's own viewer, since the server's pages may
  // not be framed.
  const preview = async (d: RegistryDocument, name: string) => {
    try {
      const link = await documentFileUrl(scope, d.id);
      setShown({ url: link.url, name });
    } catch (err) {
      handleProblem(t, err);
    }
  };
  const label = (d: RegistryDocument) => [t(`registry.documents.types.${d.type}`), d.number].filter(Boolean).join(" ");
  const setVerified = (d: RegistryDocument, verified: boolean) =>
    verify.mutate(
      { d, verified },
      {
        onSuccess: () => notifications.show({ color: "teal", message: t(verified ? "registry.documents.verifiedDone" : "registry.documents.unverifiedDone") }),
        onError: (err) => handleProblem(t, err),
      },
    );
  return (
    <ScrollTable label={t("registry.customer.documents")}>
      <Table verticalSpacing={6} aria-label={t("registry.customer.documents")}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th scope="col">{t("registry.documents.type")}</Table.Th>
            <Table.Th scope="col">{t("registry.documents.number")}</Table.Th>
            <Table.Th scope="col">{t("registry.documents.expires")}</Table.Th>
            <Table.Th scope="col">{t("registry.documents.verification")}</Table.Th>
            <Table.Th scope="col">{t("registry.documents.file")}</Table.Th>
            {canWrite && (
              <Table.Th scope="col">
                <VisuallyHidden>{t("registry.documents.actions")}</VisuallyHidden>
              </Table.Th>
            )}
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {documents.map((d) => {
            const name = t(`registry.documents.types.${d.type}`);
            const state = expiryState(d.expires_on, today);
            return (
              <Table.Tr key={d.id} data-testid={`document-${d.id}`}>
                <Table.Td>
                  <Text size="sm">{name}</Text>
                  {d.issuer && (
                    <Text size="xs" c="gray.7">
                      {d.issuer}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td style={{ whiteSpace: "nowrap" }}>{d.number ?? "—"}</Table.Td>
                <Table.Td>
                  <Group gap={4} wrap="wrap">
                    <Text size="sm" style={{ whiteSpace: "nowrap" }}>
                      {d.expires_on ? formatCivilDate(d.expires_on, i18n.language) : "—"}
                    </Text>
                    {EXPIRY_COLOR[state] && (
                      <Badge size="sm" variant="filled" color={EXPIRY_COLOR[state]} autoContrast style={{ flexShrink: 0, minWidth: "max-content" }}>
                        {t(`registry.documents.expiry.${state}`)}
                      </Badge>
                    )}
                  </Group>
                </Table.Td>
                <Table.Td>
                  <Mark scope={scope} d={d} enabled={canAudit} nameOf={nameOf} lang={i18n.language} />
                </Table.Td>
                <Table.Td>
                  {d.has_file ? (
                    <Group gap={4} wrap="nowrap">
                      {d.content_type?.startsWith("image/") && (
                        <Button
                          size="compact-sm"
                          variant="subtle"
                          leftSection={<IconEye size={14} aria-hidden />}
                          onClick={() => void preview(d, d.file_name ?? name)}
                          aria-label={t("registry.documents.previewOf", { name: d.file_name ?? name })}
                        >
                          {t("registry.documents.preview")}
                        </Button>
                      )}
                      <Button
                        size="compact-sm"
                        variant="subtle"
                        leftSection={<IconDownload size={14} aria-hidden />}
                        onClick={() => void download(d)}
                        aria-label={t("registry.documents.download", { name: d.file_name ?? name })}
                      >
                        {d.file_name ?? name}
                      </Button>
                    </Group>
                  ) : (
                    <Text size="sm" c="gray.7">
                      {t("registry.documents.noFile")}
                    </Text>
                  )}
                </Table.Td>
                {canWrite && (
                  <Table.Td ta="right">
                    <RowMenu
                      d={d}
                      label={label(d)}
                      onEdit={() => setEditing(d)}
                      onVerify={(v) => setVerified(d, v)}
                      onRemove={() => setRemoving(d)}
                      scope={scope}
                      canAudit={canAudit}
                    />
                  </Table.Td>
                )}
              </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
      {shown && (
        <Modal opened onClose={() => setShown(undefined)} title={t("registry.documents.previewOf", { name: shown.name })} size="xl" centered closeButtonProps={{ "aria-label": t("common.close") }}>
          <Image src={shown.url} alt={shown.name} fit="contain" mah="75vh" />
        </Modal>
      )}
      {editing && <EditDocumentDialog scope={scope} document={editing} onClose={() => setEditing(undefined)} />}
      {removing && (
        <ConfirmDialog
          opened
          danger
          title={t("registry.documents.deleteTitle", { name: label(removing) })}
          body={t(removing.has_file ? "registry.documents.deleteBodyFile" : "registry.documents.deleteBody")}
          confirm={t("registry.documents.delete")}
          busy={remove.isPending}
          onClose={() => setRemoving(undefined)}
          onConfirm={() =>
            remove.mutate(removing, {
              onSuccess: () => {
                notifications.show({ color: "teal", message: t("registry.documents.deleted") });
                setRemoving(undefined);
              },
              onError: (err) => {
                setRemoving(undefined);
                handleProblem(t, err);
              },
            })
          }
        />
      )}
    </ScrollTable>
  );
}

/** Who verified the document and when, or that nobody has. */
function Mark(props: { scope: Scope; d: RegistryDocument; enabled: boolean; nameOf: ReadonlyMap<string, string>; lang: string }) {
  const { t } = usePageTexts(registryPageTexts);
  const mark = useDocumentMark(props.scope, props.d.id, props.enabled);
  if (mark.data === undefined) return <Text size="sm">{mark.isLoading ? "…" : "—"}</Text>;
  if (!mark.data.verified)
    return (
      <Text size="sm" c="gray.7">
        {t("registry.documents.notVerified")}
      </Text>
    );
  const who = mark.data.name ?? (mark.data.userId ? props.nameOf.get(mark.data.userId) : undefined) ?? t("registry.documents.someone");
  const when = mark.data.at ? new Intl.DateTimeFormat(props.lang, { dateStyle: "short", timeStyle: "short" }).format(new Date(mark.data.at)) : "";
  return (
    <Stack gap={0}>
      <Group gap={4} wrap="nowrap">
        <IconCircleCheck size={16} color="var(--mantine-color-teal-8)" aria-hidden />
        <Text size="sm" fw={600}>
          {t("registry.documents.verified")}
        </Text>
      </Group>
      <Text size="xs" c="gray.7" style={{ whiteSpace: "nowrap" }}>
        {t("registry.documents.verifiedBy", { who, when })}
      </Text>
    </Stack>
  );
}

function RowMenu(props: {
  scope: Scope;
  d: RegistryDocument;
  label: string;
  canAudit: boolean;
  onEdit: () => void;
  onVerify: (verified: boolean) => void;
  onRemove: () => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const mark = useDocumentMark(props.scope, props.d.id, props.canAudit);
  const verified = mark.data?.verified === true;
  return (
    <Menu position="bottom-end" withinPortal>
      <Menu.Target>
        <ActionIcon variant="subtle" color="gray.8" aria-label={t("registry.documents.actionsFor", { name: props.label })}>
          <IconDots size={18} aria-hidden />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item leftSection={<IconPencil size={14} aria-hidden />} onClick={props.onEdit}>
          {t("registry.documents.edit")}
        </Menu.Item>
        {verified ? (
          <Menu.Item leftSection={<IconCircleX size={14} aria-hidden />} onClick={() => props.onVerify(false)}>
            {t("registry.documents.unverify")}
          </Menu.Item>
        ) : (
          <Menu.Item leftSection={<IconCircleCheck size={14} aria-hidden />} onClick={() => props.onVerify(true)}>
            {t("registry.documents.verify")}
          </Menu.Item>
        )}
        <Menu.Divider />
        <Menu.Item color="red.8" leftSection={<IconTrash size={14} aria-hidden />} onClick={props.onRemove}>
          {t("registry.documents.deleteMenu")}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
