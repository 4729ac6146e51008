// The texts a guest accepts when booking (terms, privacy, marketing consent). A text is never
// edited in place: publishing stores a new version, and each booking keeps the version its guest
// accepted, so the list of versions is the record of what was agreed.
import {
  Button,
  Group,
  SegmentedControl,
  SimpleGrid,
  Stack,
  Table,
  Text,
  Textarea,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useBookingTexts,
  usePublishBookingText,
  type BookingText,
  type BookingTextKind,
} from "./api";
import { Card } from "./MarinaSection";
import { useInstant } from "./parts";

const O = "settings.online";
const KINDS: readonly BookingTextKind[] = ["terms", "privacy", "marketing"];

export function BookingTextsCard({
  api,
  marinaId,
}: {
  api: Api;
  marinaId: string;
}) {
  const { t } = useTranslation();
  const texts = useBookingTexts(api, marinaId);
  const [kind, setKind] = useState<BookingTextKind>("terms");
  const versions = (texts.data?.items ?? [])
    .filter((x) => x.kind === kind)
    .sort((a, b) => b.version - a.version);
  return (
    <Card title={t(`${O}.texts`)} intro={t(`${O}.textsIntro`)}>
      <SegmentedControl
        aria-label={t(`${O}.textKind`)}
        value={kind}
        onChange={(v) => setKind(v as BookingTextKind)}
        data={KINDS.map((k) => ({ value: k, label: t(`${O}.textKinds.${k}`) }))}
        style={{ alignSelf: "flex-start" }}
      />
      {texts.isError ? (
        <ErrorState error={texts.error} onRetry={() => void texts.refetch()} />
      ) : texts.data === undefined ? (
        <LoadingRows rows={4} />
      ) : (
        <TextEditor
          key={`${kind}-${versions[0]?.version ?? 0}`}
          api={api}
          marinaId={marinaId}
          kind={kind}
          versions={versions}
        />
      )}
    </Card>
  );
}

/** Mounted afresh for each kind and each newly published version, so it starts from that version. */
function TextEditor(props: {
  api: Api;
  marinaId: string;
  kind: BookingTextKind;
  versions: BookingText[];
}) {
  const { t } = useTranslation();
  const instant = useInstant();
  const publish = usePublishBookingText(props.api, props.marinaId);
  const action = useActionKey();
  const current = props.versions[0];
  const form = useForm({
    initialValues: { it: current?.texts.it ?? "", en: current?.texts.en ?? "" },
    validate: { it: (v) => (v.trim() === "" ? t("settings.required") : null) },
  });
  const kindName = t(`${O}.textKinds.${props.kind}`);
  return (
    <form
      noValidate
      aria-label={kindName}
      onSubmit={form.onSubmit((v) => {
        const body = {
          kind: props.kind,
          texts:
            v.en.trim() === ""
              ? { it: v.it.trim() }
              : { it: v.it.trim(), en: v.en.trim() },
        };
        void action
          .run((key) => publish.mutateAsync({ key, body }))
          .then((published) =>
            notifications.show({
              color: "teal",
              message: t(`${O}.textPublished`, {
                kind: kindName,
                version: published.version,
              }),
            }),
          )
          .catch((err: unknown) =>
            handleProblem(t, err, {
              fields: ["texts.it", "texts.en"],
              setFieldErrors: form.setErrors,
            }),
          );
      })}
    >
      <Stack gap="sm">
        <Text size="sm" c="gray.7" data-testid="text-current">
          {current === undefined
            ? t(`${O}.textNone`)
            : t(`${O}.textCurrent`, {
                version: current.version,
                when: instant(current.published_at),
                who: current.published_by?.name ?? "—",
              })}
        </Text>
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
          <Textarea
            label={t(`${O}.textIt`, { kind: kindName })}
            required
            autosize
            minRows={5}
            maxRows={14}
            {...form.getInputProps("it")}
          />
          <Textarea
            label={t(`${O}.textEn`, { kind: kindName })}
            autosize
            minRows={5}
            maxRows={14}
            {...form.getInputProps("en")}
          />
        </SimpleGrid>
        <Group justify="flex-end" gap="sm">
          {form.isDirty() && (
            <Text size="sm" c="orange.9" role="status">
              {t(`${O}.textUnpublished`)}
            </Text>
          )}
          <Button
            type="submit"
            loading={publish.isPending}
            disabled={!form.isDirty()}
          >
            {t(`${O}.publish`)}
          </Button>
        </Group>
        {props.versions.length > 0 && (
          <Table
            verticalSpacing={4}
            aria-label={t(`${O}.textVersions`, { kind: kindName })}
          >
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t(`${O}.textVersion`)}</Table.Th>
                <Table.Th>{t(`${O}.textPublishedAt`)}</Table.Th>
                <Table.Th>{t(`${O}.textPublishedBy`)}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {props.versions.map((x) => (
                <Table.Tr key={x.id}>
                  <Table.Td>{x.version}</Table.Td>
                  <Table.Td>{instant(x.published_at)}</Table.Td>
                  <Table.Td>{x.published_by?.name ?? "—"}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        )}
      </Stack>
    </form>
  );
}
