// The marina's public profile, the page /p/<slug> that guests read: its texts in both languages,
// how to reach the office, what the page shows, its photos (uploaded, put in order, deleted) and
// whether it is published. The server says what is still missing before it can be published.
import { ActionIcon, Alert, Anchor, Button, Checkbox, FileButton, Group, Image, Paper, SimpleGrid, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconArrowDown, IconArrowUp, IconTrash } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { profileInput, uploadProfilePhoto, useProfile, useProfileStep, type MarinaProfile } from "./api";
import { Card, SaveRow } from "./MarinaSection";
import { Confirm } from "./parts";

const TEXTS = ["description", "access_notes", "hours_note", "lights"] as const;
const SHOWS = ["show_map", "show_prices", "show_occupancy"] as const;
const LANGS = ["it", "en"] as const;

/** The photo list with one photo moved by `by` places, renumbered from 1. */
export function movePhoto<P extends { file_id: string; sort: number }>(photos: readonly P[], fileId: string, by: number): P[] {
  const list = [...photos].sort((a, b) => a.sort - b.sort);
  const i = list.findIndex((p) => p.file_id === fileId);
  const j = i + by;
  if (i < 0 || j < 0 || j >= list.length) return list.map((p, k) => ({ ...p, sort: k + 1 }));
  const [moved] = list.splice(i, 1);
  list.splice(j, 0, moved as P);
  return list.map((p, k) => ({ ...p, sort: k + 1 }));
}

function valuesOf(p: MarinaProfile) {
  const texts = Object.fromEntries(TEXTS.flatMap((k) => LANGS.map((l) => [`${k}.${l}`, p[k]?.[l] ?? ""]))) as Record<string, string>;
  return { texts, phone: p.phone ?? "", email: p.email ?? "", website: p.website ?? "", show_map: !!p.show_map, show_prices: !!p.show_prices, show_occupancy: !!p.show_occupancy };
}

export function ProfileSection({ api, marinaId, slug }: { api: Api; marinaId: string; slug: string }) {
  const q = useProfile(api, marinaId);
  // Held here: the editor starts afresh at each new version, and a step's answer is such a version.
  const step = useProfileStep(api, marinaId);
  if (q.error) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  if (q.data === undefined) return <LoadingRows rows={8} />;
  return <ProfileEditor key={q.data.version} api={api} marinaId={marinaId} slug={slug} profile={q.data} step={step} onReload={() => void q.refetch()} />;
}

function ProfileEditor({ api, marinaId, slug, profile, step, onReload }: { api: Api; marinaId: string; slug: string; profile: MarinaProfile; step: ReturnType<typeof useProfileStep>; onReload: () => void }) {
  const { t } = useTranslation();
  const p = "settings.profile";
  const uploadAction = useActionKey();
  const [uploading, setUploading] = useState(false);
  // The place (from 1) of the photo whose deletion is being asked.
  const [deleting, setDeleting] = useState<number>();
  const form = useForm({ initialValues: valuesOf(profile) });
  const photos = [...(profile.photos ?? [])].sort((a, b) => a.sort - b.sort);
  const failed = (err: unknown) => handleProblem(t, err, { onReload, fields: ["phone", "email", "website"], setFieldErrors: form.setErrors });
  const savePhotos = (list: NonNullable<MarinaProfile["photos"]>, done: string) =>
    step.mutate({ step: "save", version: profile.version, input: { ...profileInput(profile), photos: list } }, { onSuccess: () => notifications.show({ color: "teal", message: done }), onError: failed });
  const publicUrl = profile.public_url || `/p/${slug}`;
  return (
    <Stack gap="lg">
      <Card title={t(`${p}.state`)} intro={t(`${p}.stateIntro`)}>
        <Group justify="space-between" wrap="wrap">
          <Group gap="sm">
            <span data-testid="profile-published">
              <StateBadge colour={profile.published ? "teal" : "gray"} label={profile.published ? t(`${p}.published`) : t(`${p}.unpublished`)} state={profile.published ? "published" : "unpublished"} />
            </span>
            <Anchor href={publicUrl} target="_blank" rel="noopener">
              {t(`${p}.open`, { url: publicUrl })}
            </Anchor>
          </Group>
          {profile.published ? (
            <Button variant="default" loading={step.isPending && step.variables?.step === "unpublish"} onClick={() => step.mutate({ step: "unpublish", version: profile.version }, { onSuccess: () => notifications.show({ color: "teal", message: t(`${p}.unpublishedDone`) }), onError: failed })}>
              {t(`${p}.unpublish`)}
            </Button>
          ) : (
            <Button disabled={form.isDirty()} loading={step.isPending && step.variables?.step === "publish"} onClick={() => step.mutate({ step: "publish", version: profile.version }, { onSuccess: () => notifications.show({ color: "teal", message: t(`${p}.publishedDone`) }), onError: failed })}>
              {t(`${p}.publish`)}
            </Button>
          )}
        </Group>
        {profile.missing.length > 0 && (
          <Alert color="yellow" variant="light" title={t(`${p}.missing`)}>
            {profile.missing.map((m) => t(`${p}.missingFields.${m}`, { defaultValue: m })).join(", ")}
          </Alert>
        )}
      </Card>
      <form
        noValidate
        onSubmit={form.onSubmit((v) => {
          const input = profileInput(profile);
          for (const k of TEXTS) input[k] = { it: v.texts[`${k}.it`]?.trim() ?? "", en: v.texts[`${k}.en`]?.trim() ?? "" };
          step.mutate(
            { step: "save", version: profile.version, input: { ...input, phone: v.phone.trim(), email: v.email.trim(), website: v.website.trim(), show_map: v.show_map, show_prices: v.show_prices, show_occupancy: v.show_occupancy } },
            { onSuccess: () => notifications.show({ color: "teal", message: t("settings.saved") }), onError: failed },
          );
        })}
      >
        <Card title={t(`${p}.texts`)} intro={t(`${p}.textsIntro`)}>
          {TEXTS.map((k) => (
            <SimpleGrid key={k} cols={{ base: 1, md: 2 }} spacing="sm">
              {LANGS.map((l) => (
                <Textarea key={l} label={`${t(`${p}.fields.${k}`)} (${l === "it" ? "italiano" : "English"})`} autosize minRows={k === "description" ? 4 : 2} value={form.values.texts[`${k}.${l}`]} onChange={(e) => form.setFieldValue("texts", { ...form.values.texts, [`${k}.${l}`]: e.currentTarget.value })} />
              ))}
            </SimpleGrid>
          ))}
          <SimpleGrid cols={{ base: 1, md: 3 }} spacing="sm">
            <TextInput label={t(`${p}.phone`)} type="tel" {...form.getInputProps("phone")} />
            <TextInput label={t(`${p}.email`)} type="email" {...form.getInputProps("email")} />
            <TextInput label={t(`${p}.website`)} type="url" {...form.getInputProps("website")} />
          </SimpleGrid>
          <Group gap="lg" wrap="wrap">
            {SHOWS.map((k) => (
              <Checkbox key={k} label={t(`${p}.shows.${k}`)} {...form.getInputProps(k, { type: "checkbox" })} />
            ))}
          </Group>
          <SaveRow form={form} busy={step.isPending && step.variables?.step === "save"} />
        </Card>
      </form>
      <Card title={t(`${p}.photos`)} intro={t(`${p}.photosIntro`)}>
        {photos.length === 0 ? (
          <Text size="sm" c="gray.7">
            {t(`${p}.noPhotos`)}
          </Text>
        ) : (
          <SimpleGrid cols={{ base: 2, md: 4 }} spacing="sm" role="list" aria-label={t(`${p}.photos`)}>
            {photos.map((ph, i) => (
              <Paper key={ph.file_id} withBorder p={6} role="listitem" aria-label={t(`${p}.photoN`, { n: i + 1 })}>
                <Image src={`/api/admin/v1/marinas/${marinaId}/profile/photos/${ph.file_id}`} alt={ph.alt?.it || t(`${p}.photoN`, { n: i + 1 })} h={110} fit="cover" radius="sm" />
                <Group gap={4} justify="center" mt={6}>
                  <ActionIcon variant="default" disabled={i === 0 || step.isPending} aria-label={t(`${p}.earlier`, { n: i + 1 })} onClick={() => savePhotos(movePhoto(photos, ph.file_id, -1), t(`${p}.moved`))}>
                    <IconArrowUp size={16} />
                  </ActionIcon>
                  <ActionIcon variant="default" disabled={i === photos.length - 1 || step.isPending} aria-label={t(`${p}.later`, { n: i + 1 })} onClick={() => savePhotos(movePhoto(photos, ph.file_id, 1), t(`${p}.moved`))}>
                    <IconArrowDown size={16} />
                  </ActionIcon>
                  <ActionIcon
                    variant="default"
                    color="red"
                    disabled={step.isPending}
                    aria-label={t(`${p}.deletePhoto`, { n: i + 1 })}
                    onClick={() => setDeleting(i + 1)}
                  >
                    <IconTrash size={16} />
                  </ActionIcon>
                </Group>
              </Paper>
            ))}
          </SimpleGrid>
        )}
        <Group>
          <FileButton
            accept="image/jpeg,image/png"
            onChange={(file) => {
              if (!file) return;
              setUploading(true);
              uploadProfilePhoto(api, marinaId, uploadAction, file)
                .then((f) => savePhotos([...photos, { file_id: f.file_id, sort: photos.length + 1 }], t(`${p}.uploaded`)))
                .catch(failed)
                .finally(() => setUploading(false));
            }}
          >
            {(props) => (
              <Button {...props} variant="default" loading={uploading}>
                {t(`${p}.upload`)}
              </Button>
            )}
          </FileButton>
        </Group>
      </Card>
      <Confirm
        opened={deleting !== undefined}
        title={t(`${p}.deleteTitle`, { n: deleting ?? 0 })}
        body={t(`${p}.deleteBody`)}
        action={t(`${p}.deletePhoto`, { n: deleting ?? 0 })}
        busy={step.isPending}
        onClose={() => setDeleting(undefined)}
        onConfirm={() => {
          const ph = deleting === undefined ? undefined : photos[deleting - 1];
          if (ph === undefined) return;
          step.mutate(
            { step: "deletePhoto", version: profile.version, fileId: ph.file_id },
            {
              onSuccess: () => notifications.show({ color: "teal", message: t(`${p}.deleted`) }),
              onError: failed,
              onSettled: () => setDeleting(undefined),
            },
          );
        }}
      />
    </Stack>
  );
}
