// The marina's terms and privacy notice, and its phone, under every page.
import { Anchor, Spoiler, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { BookingConfig } from "./api";
import { localText } from "./text";

export function MarinaFooter(props: { config: BookingConfig; phone?: string }) {
  const { t, i18n } = useTranslation();
  return (
    <Stack gap={4} component="footer">
      {props.config.texts
        .filter((x) => x.kind !== "marketing")
        .map((x) => (
          <Spoiler key={x.kind} maxHeight={0} showLabel={t(`booking.text.${x.kind}`)} hideLabel={t("book.details.readLess")}>
            <Text size="xs" c="gray.7" style={{ whiteSpace: "pre-wrap" }}>
              {localText(x.text, i18n.language)}
            </Text>
          </Spoiler>
        ))}
      {props.phone && (
        <Text size="xs" c="gray.7">
          {t("booking.contact")} <Anchor underline="always" href={`tel:${props.phone.replace(/\s/g, "")}`}>{props.phone}</Anchor>
        </Text>
      )}
    </Stack>
  );
}
